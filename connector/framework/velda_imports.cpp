#include "connector/framework/velda_imports.h"

#include "common/records/framework_binding.h"
#include "sdk/velda/ids.h"

velda::SetEnvironmentFn g_vdSetEnvironment = nullptr;
velda::AnyFn VdCopy = nullptr;
velda::AnyFn VdGetTempFileName = nullptr;
velda::AnyFn g_vdDeleteFile = nullptr;
velda::AnyFn g_vdImportedDateTimeNow = nullptr;
velda::AnyFn g_vdImportedTextFormat = nullptr;
velda::AnyFn g_vdUnusedImports[kVeldaUnusedImports] = {};

namespace {

// The framework's ids of the rows the connector resolves but never calls are
// the framework's matter; these rows carry ids of our own, 0x7E000000 |
// plug-in << 8 | row, which the framework answers with "not implemented".
constexpr uint32_t OurId(uint32_t plugin, uint32_t row) { return 0x7E000000u | plugin << 8 | row; }

}  // namespace

const velda::ImportEntry g_veldaImportTable[kVeldaImportRows + 1] = {
    {&g_vdUnusedImports[0], 5, OurId(5, 0)},  // row 0, id ours
    {&g_vdUnusedImports[1], 5, OurId(5, 1)},  // row 1, id ours
    {&g_vdImportedDateTimeNow, 5, velda::kFnDateTimeNow},  // row 2
    {&g_vdUnusedImports[2], 5, OurId(5, 3)},  // row 3, id ours
    {&g_vdUnusedImports[3], 5, OurId(5, 4)},  // row 4, id ours
    {&g_vdUnusedImports[4], 5, OurId(5, 5)},  // row 5, id ours
    {&g_vdUnusedImports[5], 5, OurId(5, 6)},  // row 6, id ours
    {&g_vdUnusedImports[6], 5, OurId(5, 7)},  // row 7, id ours
    {&g_vdUnusedImports[7], 5, OurId(5, 8)},  // row 8, id ours
    {&g_vdUnusedImports[8], 5, OurId(5, 9)},  // row 9, id ours
    {&g_vdUnusedImports[9], 5, OurId(5, 10)},  // row 10, id ours
    {&g_vdUnusedImports[10], 5, OurId(5, 11)},  // row 11, id ours
    {&g_vdUnusedImports[11], 5, OurId(5, 12)},  // row 12, id ours
    {&g_vdUnusedImports[12], 5, OurId(5, 13)},  // row 13, id ours
    {&g_vdUnusedImports[13], 5, OurId(5, 14)},  // row 14, id ours
    {&g_vdUnusedImports[14], 5, OurId(5, 15)},  // row 15, id ours
    {&g_vdUnusedImports[15], 5, OurId(5, 16)},  // row 16, id ours
    {&g_vdUnusedImports[16], 5, OurId(5, 17)},  // row 17, id ours
    {&g_vdUnusedImports[17], 5, OurId(5, 18)},  // row 18, id ours
    {&g_vdUnusedImports[18], 5, OurId(5, 19)},  // row 19, id ours
    {&g_vdUnusedImports[19], 5, OurId(5, 20)},  // row 20, id ours
    {&g_vdUnusedImports[20], 5, OurId(5, 21)},  // row 21, id ours
    {&g_vdUnusedImports[21], 5, OurId(5, 22)},  // row 22, id ours
    {&g_vdUnusedImports[22], 5, OurId(5, 23)},  // row 23, id ours
    {&g_vdUnusedImports[23], 5, OurId(5, 24)},  // row 24, id ours
    {&g_vdUnusedImports[24], 5, OurId(5, 25)},  // row 25, id ours
    {&g_vdUnusedImports[25], 5, OurId(5, 26)},  // row 26, id ours
    {&g_vdUnusedImports[26], 5, OurId(5, 27)},  // row 27, id ours
    {&g_vdUnusedImports[27], 5, OurId(5, 28)},  // row 28, id ours
    {&g_vdUnusedImports[28], 5, OurId(5, 29)},  // row 29, id ours
    {&g_vdUnusedImports[29], 5, OurId(5, 30)},  // row 30, id ours
    {&g_vdUnusedImports[30], 5, OurId(5, 31)},  // row 31, id ours
    {&g_vdUnusedImports[31], 5, OurId(5, 32)},  // row 32, id ours
    {&g_vdSetEnvironment, 5, velda::kFnSetEnvironment},  // row 33
    {&g_vdUnusedImports[32], 5, OurId(5, 34)},  // row 34, id ours
    {&g_vdUnusedImports[33], 5, OurId(5, 35)},  // row 35, id ours
    {&g_vdUnusedImports[34], 5, OurId(5, 36)},  // row 36, id ours
    {&g_vdUnusedImports[35], 5, OurId(5, 37)},  // row 37, id ours
    {&g_vdUnusedImports[36], 5, OurId(5, 38)},  // row 38, id ours
    {&g_vdUnusedImports[37], 5, OurId(5, 39)},  // row 39, id ours
    {&g_vdUnusedImports[38], 5, OurId(5, 40)},  // row 40, id ours
    {&g_vdUnusedImports[39], 5, OurId(5, 41)},  // row 41, id ours
    {&g_vdUnusedImports[40], 5, OurId(5, 42)},  // row 42, id ours
    {&g_vdUnusedImports[41], 5, OurId(5, 43)},  // row 43, id ours
    {&g_vdUnusedImports[42], 5, OurId(5, 44)},  // row 44, id ours
    {&g_vdUnusedImports[43], 5, OurId(5, 45)},  // row 45, id ours
    {&g_vdUnusedImports[44], 5, OurId(5, 46)},  // row 46, id ours
    {&g_vdUnusedImports[45], 5, OurId(5, 47)},  // row 47, id ours
    {&g_vdUnusedImports[46], 5, OurId(5, 48)},  // row 48, id ours
    {&g_vdUnusedImports[47], 5, OurId(5, 49)},  // row 49, id ours
    {&g_vdUnusedImports[48], 5, OurId(5, 50)},  // row 50, id ours
    {&g_vdUnusedImports[49], 5, OurId(5, 51)},  // row 51, id ours
    {&g_vdUnusedImports[50], 5, OurId(5, 52)},  // row 52, id ours
    {&g_vdUnusedImports[51], 5, OurId(5, 53)},  // row 53, id ours
    {&g_vdUnusedImports[52], 1, OurId(1, 54)},  // row 54, id ours
    {&g_vdImportedTextFormat, 1, velda::kFnTextFormat},  // row 55
    {&g_vdUnusedImports[53], 1, OurId(1, 56)},  // row 56, id ours
    {&g_vdUnusedImports[54], 1, OurId(1, 57)},  // row 57, id ours
    {&g_vdSimpleTypeSize, 1, velda::kFnSimpleTypeSize},  // row 58
    {&g_vdUnusedImports[55], 1, OurId(1, 59)},  // row 59, id ours
    {&VdCopy, 3, velda::kFnVdCopy},  // row 60
    {&g_vdUnusedImports[56], 3, OurId(3, 61)},  // row 61, id ours
    {&g_vdUnusedImports[57], 3, OurId(3, 62)},  // row 62, id ours
    {&VdGetTempFileName, 3, velda::kFnVdGetTempFileName},  // row 63
    {&g_vdUnusedImports[58], 3, OurId(3, 64)},  // row 64, id ours
    {&g_vdUnusedImports[59], 3, OurId(3, 65)},  // row 65, id ours
    {&g_vdUnusedImports[60], 3, OurId(3, 66)},  // row 66, id ours
    {&g_vdUnusedImports[61], 3, OurId(3, 67)},  // row 67, id ours
    {&g_vdUnusedImports[62], 3, OurId(3, 68)},  // row 68, id ours
    {&g_vdUnusedImports[63], 3, OurId(3, 69)},  // row 69, id ours
    {&g_vdDeleteFile, 3, velda::kFnDeleteFile},  // row 70
    {&g_vdUnusedImports[64], 3, OurId(3, 71)},  // row 71, id ours
    {&g_vdUnusedImports[65], 3, OurId(3, 72)},  // row 72, id ours
    {nullptr, 0, 0},
};

void ForgetVeldaImports() {
  for (const velda::ImportEntry* row = g_veldaImportTable; row->variable != nullptr; ++row)
    *static_cast<void**>(row->variable) = nullptr;
}

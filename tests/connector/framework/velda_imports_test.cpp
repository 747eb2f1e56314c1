// The connector's import table and its resolution through the framework root.
#include "connector/framework/velda_imports.h"

#include <gtest/gtest.h>

#include <set>

#include "common/records/framework_binding.h"
#include "connector/framework/velda_loader.h"
#include "sdk/velda/ids.h"
#include "testbed/velda/control.h"

namespace {

// The rows lie in three runs: 0 to 53 for plugin 5, 54 to 59 for plugin 1 and 60 to 72 for plugin
// 3, that is 54 + 6 + 13 = 73. The set drops duplicates, so a variable listed twice would make it
// smaller than the row count.
TEST(VeldaImportTable, Has73RowsByPluginAndAnAllZeroEnd) {
  int byPlugin[6] = {};
  std::set<void*> variables;
  for (int row = 0; row < kVeldaImportRows; ++row) {
    const velda::ImportEntry& e = g_veldaImportTable[row];
    ASSERT_NE(nullptr, e.variable) << row;
    variables.insert(e.variable);
    uint32_t expected = row < 54 ? 5 : row < 60 ? 1 : 3;
    EXPECT_EQ(expected, e.pluginId) << row;
    // byPlugin has slots 0 to 5 and the check above does not stop the test, so a wrong id must not
    // be used as an index.
    if (e.pluginId < 6) ++byPlugin[e.pluginId];
  }
  EXPECT_EQ(54, byPlugin[5]);
  EXPECT_EQ(6, byPlugin[1]);
  EXPECT_EQ(13, byPlugin[3]);
  EXPECT_EQ(static_cast<size_t>(kVeldaImportRows), variables.size()) << "every row fills its own variable";
  // The end entry sits one past the last counted row, so the array holds kVeldaImportRows + 1
  // entries.
  const velda::ImportEntry& end = g_veldaImportTable[kVeldaImportRows];
  EXPECT_EQ(nullptr, end.variable);
  EXPECT_EQ(0u, end.pluginId);
  EXPECT_EQ(0u, end.functionId);
}

// variable is the address of the function pointer that the row fills, not the function itself.
struct KnownRow {
  int row;
  void* variable;
  uint32_t pluginId;
  uint32_t functionId;
};

// Ties single variables to their ids. Swapping the ids of two rows of one plugin would pass the
// counts above but put the wrong function behind a variable.
TEST(VeldaImportTable, NamedRowsCarryTheirFunctions) {
  const KnownRow rows[] = {
      {2, &g_vdImportedDateTimeNow, 5, 0x3a5a2bbe}, {33, &g_vdSetEnvironment, 5, 0xf6ec6f57},
      {55, &g_vdImportedTextFormat, 1, 0x1e98f2ee}, {58, &g_vdSimpleTypeSize, 1, 0xe8e0394c},
      {60, &VdCopy, 3, 0xf292d15b},                 {63, &VdGetTempFileName, 3, 0x31725308},
      {70, &g_vdDeleteFile, 3, 0xf207330e},
  };
  for (const KnownRow& r : rows) {
    EXPECT_EQ(r.variable, g_veldaImportTable[r.row].variable) << r.row;
    EXPECT_EQ(r.pluginId, g_veldaImportTable[r.row].pluginId) << r.row;
    EXPECT_EQ(r.functionId, g_veldaImportTable[r.row].functionId) << r.row;
  }
}

TEST(VeldaImportTable, ResolvesThroughTheRootIntoEveryVariable) {
  velda::testbed::Control* control = VdTestControl();
  CVeldaLoader loader(nullptr);
  ASSERT_EQ(velda::kOk, loader.Load(::GetModuleHandleW(nullptr), 0x110001, 0));
  uint32_t resolved = 0;
  ASSERT_EQ(velda::kOk, g_root->ResolveImportTable(&resolved, g_veldaImportTable, 2));
  // Rows unknown to the framework count as resolved too, since their variables receive a function
  // that only answers with an error.
  EXPECT_EQ(73u, resolved);
  EXPECT_EQ(1u, control->CallCount("root.13"));
  for (int row = 0; row < kVeldaImportRows; ++row)
    EXPECT_NE(nullptr, *static_cast<void**>(g_veldaImportTable[row].variable)) << row;
  // A row the framework does not know answers "not implemented".
  auto unknown = reinterpret_cast<velda::result_t (*)()>(g_vdUnusedImports[0]);
  EXPECT_EQ(velda::kErrNotImplemented, unknown());
  // Row 33 reaches the framework's environment hand-over.
  EXPECT_EQ(velda::kErrInvalidArgument, g_vdSetEnvironment(nullptr, 0));
  EXPECT_EQ(1u, control->CallCount("func.5.f6ec6f57"));
}

TEST(VeldaImportTable, AFailedResolutionReturnsTheRootsResult) {
  velda::testbed::Control* control = VdTestControl();
  CVeldaLoader loader(nullptr);
  ASSERT_EQ(velda::kOk, loader.Load(::GetModuleHandleW(nullptr), 0x110001, 0));
  // Set after Load, so that only the resolution fails and g_root is already bound.
  control->Fail("root.13", velda::Code(0x8000004Cu));
  EXPECT_EQ(velda::Code(0x8000004Cu), g_root->ResolveImportTable(nullptr, g_veldaImportTable, 2));
}

}  // namespace

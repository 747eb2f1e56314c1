// The exception filter and the error mapping of the key-service calls.
#include "connector/encryption/key_service_calls.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/connector/encryption/trace_check.h"
#include "tests/support/bound_framework.h"

namespace connector::encryption_common {
namespace {

using qvr::test::Traced;

// Includes the tab after CON; Traced compares whole lines, so this prefix must match exactly.
const std::string kFilter = "CON\t[connector::encryption_common::NodarKeyServiceExceptionFilter] ";

// One situation handed to the filter. Without withRecord the exception record pointer is null;
// without withInfo the record exists but its first information word is zero. byName decides
// whether procedure or ordinal is used.
struct FilterCase {
  const char* what;
  DWORD code;
  bool withRecord;
  bool withInfo;
  const char* module;
  bool byName;
  const char* procedure;
  DWORD ordinal;
  ruk::result_t result;
  std::string message;
};

// The two delay-load codes give 0x80000042 when their information is present. A missing record,
// missing information or any other code gives 0x80000072. Null names must appear as '<NULL>' in
// the text instead of being read as strings.
const FilterCase kFilterCases[] = {
    {"no record", 0, false, false, nullptr, false, nullptr, 0, ruk::MakeResult(0x80000072u),
     "A non-recognizible exception occured!"},
    {"no information", kDelayLoadModuleNotFound, true, false, nullptr, false, nullptr, 0, ruk::MakeResult(0x80000072u),
     "A non-recognizible exception occured!"},
    {"module missing", kDelayLoadModuleNotFound, true, true, "zqmxwna.dll", true, "ZQKS_DecryptByKeyService", 0,
     ruk::MakeResult(0x80000042u), "The specified module could not be found: 'zqmxwna.dll'"},
    {"module missing, no name", kDelayLoadModuleNotFound, true, true, nullptr, true, nullptr, 0,
     ruk::MakeResult(0x80000042u), "The specified module could not be found: '<NULL>'"},
    {"procedure missing by name", kDelayLoadProcNotFound, true, true, "zqmxwna.dll", true, "ZQKS_EncryptByKeyService",
     0, ruk::MakeResult(0x80000042u),
     "The specified procedure could not be found: procedure='ZQKS_EncryptByKeyService', module='zqmxwna.dll'"},
    {"procedure missing by name, no names", kDelayLoadProcNotFound, true, true, nullptr, true, nullptr, 0,
     ruk::MakeResult(0x80000042u), "The specified procedure could not be found: procedure='<NULL>', module='<NULL>'"},
    {"procedure missing by ordinal", kDelayLoadProcNotFound, true, true, "zqmxwna.dll", false, nullptr, 7,
     ruk::MakeResult(0x80000042u), "The specified procedure could not be found: ordinal=7, module='zqmxwna.dll'"},
    {"another code", 0xC0000005, true, true, "zqmxwna.dll", true, nullptr, 0, ruk::MakeResult(0x80000072u),
     "An unknown exception occured: code=0xC0000005, module='<NULL>'"},
};

// Binds the simulated framework for the length of each test, so that the traces the calls write
// can be read back.
class KeyServiceFilter : public ::testing::Test {
 protected:
  qvr::test::BoundFramework m_framework;
};

TEST_F(KeyServiceFilter, SetsTheResultTracesTheCauseAndAlwaysRunsTheHandler) {
  for (const FilterCase& c : kFilterCases) {
    // Without this, a line left by an earlier row with the same message could satisfy the checks
    // of this one.
    VdTestControl()->ClearTraceLines();
    DelayLoadInfo info = {};
    info.cb = sizeof(info);
    info.szDll = c.module;
    info.dlp.fImportByName = c.byName;
    // szProcName and dwOrdinal share one union in DelayLoadInfo, so just the member that
    // fImportByName selects may be set; writing both would overwrite the first.
    if (c.byName)
      info.dlp.szProcName = c.procedure;
    else
      info.dlp.dwOrdinal = c.ordinal;
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = c.code;
    record.NumberParameters = 1;
    // The delay-load helper raises its exceptions with a pointer to the DelayLoadInfo as first
    // parameter, and this imitates that.
    record.ExceptionInformation[0] = c.withInfo ? reinterpret_cast<ULONG_PTR>(&info) : 0;
    EXCEPTION_POINTERS pointers = {c.withRecord ? &record : nullptr, nullptr};
    // A value no row expects, which proves that the filter stores a result in every case.
    ruk::result_t result = 0x1234;
    // 1 is EXCEPTION_EXECUTE_HANDLER: the filter asks for its handler to run, whatever the
    // exception was.
    EXPECT_EQ(1, NodarKeyServiceExceptionFilter(&pointers, &result)) << c.what;
    EXPECT_EQ(c.result, result) << c.what;
    EXPECT_TRUE(Traced(400, kFilter + "enter")) << c.what;
    EXPECT_TRUE(Traced(300, kFilter + c.message)) << c.what;
  }
}

// Here the outer pointer itself is null, one level above the "no record" row, and the outcome must
// be the same.
TEST_F(KeyServiceFilter, NoExceptionInformationAtAllIsNotRecognised) {
  ruk::result_t result = 0;
  EXPECT_EQ(1, NodarKeyServiceExceptionFilter(nullptr, &result));
  EXPECT_EQ(ruk::MakeResult(0x80000072u), result);
  EXPECT_TRUE(Traced(300, kFilter + "A non-recognizible exception occured!"));
}

TEST_F(KeyServiceFilter, AnExceptionWithoutParametersHasInformationWordZero) {
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = 0xE0000001;
  record.NumberParameters = 0;
  // Read as a pointer, 1 would fault. The filter has to look at NumberParameters before it uses
  // this word.
  record.ExceptionInformation[0] = 1;  // not the exception's: none was given
  EXCEPTION_POINTERS pointers = {&record, nullptr};
  ruk::result_t result = 0;
  EXPECT_EQ(1, NodarKeyServiceExceptionFilter(&pointers, &result));
  EXPECT_EQ(ruk::MakeResult(0x80000072u), result);
  EXPECT_TRUE(Traced(300, kFilter + "A non-recognizible exception occured!"));
}

struct MapCase {
  long code;
  ruk::result_t result;
  const char* message;  // null: no trace
};

// Three codes have a result and a message of their own. The last two fall through to the general
// 0x80000072, for which nothing is traced.
const MapCase kMapCases[] = {
    {2852, ruk::MakeResult(0xA0110001u), "ZQKS_EnctryptService returned ZQKS::DECRYPT_SERVICE_NOT_ACCESSIBLE"},
    {2853, ruk::MakeResult(0xA0110003u), "ZQKS_EnctryptService returned ZQKS::ZQKSERR_WRONG_SERVICE"},
    {2857, ruk::MakeResult(0xA0110002u), "ZQKS_EnctryptService returned ZQKS::ZQKSERR_ACCESS_DENIED"},
    {1234, ruk::MakeResult(0x80000072u), nullptr},
    {1183, ruk::MakeResult(0x80000072u), nullptr},
};

TEST_F(KeyServiceFilter, MapZQKSErrorGivesTheKeyServiceResults) {
  for (const MapCase& c : kMapCases) {
    VdTestControl()->ClearTraceLines();
    EXPECT_EQ(c.result, MapZQKSError(c.code)) << c.code;
    auto lines = VdTestControl()->TraceLines();
    if (c.message == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.code;
    } else {
      // ASSERT, because lines[0] is read next. The exact count also rejects extra lines, which
      // Traced would let pass.
      ASSERT_EQ(1u, lines.size()) << c.code;
      EXPECT_EQ(300u, lines[0].level);
      EXPECT_EQ(std::string("CON\t[connector::encryption_common::MapZQKSError] ") + c.message, lines[0].text);
    }
  }
}

}  // namespace
}  // namespace connector::encryption_common

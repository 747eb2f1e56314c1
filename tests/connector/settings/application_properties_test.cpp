// The application properties' sections from what was read of the product:
// components, update state and bases, reboot request, fixes and the
// encryption status chosen by rank; and the guarded status reads.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "connector/settings/application_statistics.h"
#include "testbed/velda/control.h"
#include "tests/connector/network_lists/params_text.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

std::wstring Dump(ZQPAR::Params* params) { return ParamsText(params); }

// Finds a nested section by name; null means it is missing or not a parameter container. The Ref
// to the value ends on return, so callers use the raw pointer only while their own Ref to the
// properties lives.
ZQPAR::Params* Section(ZQPAR::Params* properties, const wchar_t* name) {
  Ref<ZQPAR::Value> value;
  if (!properties->GetValueNoThrow(name, value.out()) || value->GetType() != ZQPAR::PARAMS_T) return nullptr;
  return As<ZQPAR::ParamsValue>(value.get())->GetValue();
}

class ApplicationProperties : public ::testing::Test {
 protected:
  // Starts from a new container on each call, so two builds in one test do not mix their sections.
  Ref<ZQPAR::Params> Build(const ApplicationPropertiesInput& input) {
    Ref<ZQPAR::Params> out = NewParams();
    BuildApplicationProperties(input, out.get());
    return out;
  }
  BoundFramework framework_;
};

TEST_F(ApplicationProperties, ComponentsNoneAndTwo) {
  ApplicationPropertiesInput input;
  input.productVersion = L"6.0.0.0";
  Ref<ZQPAR::Params> none = Build(input);
  // Without components their section is left out entirely, while the update and reboot sections
  // are written even for nearly empty input.
  EXPECT_EQ((std::vector<std::wstring>{L"ZQCONN_UPDATE_INFO_1", L"ZQCONN_REBOOT_INFO_1"}), ValueNames(none.get()));
  input.components = {L"nds", L"fw"};
  Ref<ZQPAR::Params> two = Build(input);
  ZQPAR::Params* section = Section(two.get(), L"ZQCONN_COMPONENTS_INFO_1");
  ASSERT_NE(nullptr, section);
  // Each component is given the product's version; the input holds no version per component.
  EXPECT_EQ(L"Components=[{Name=s:nds; Version=s:6.0.0.0}, {Name=s:fw; Version=s:6.0.0.0}]", Dump(section));
}

// The text is split at dots and empty pieces are dropped: "a..b." yields a, nothing, b and
// nothing, of which a and b remain. Text without a usable piece yields an empty list.
struct FixesCase {
  const wchar_t* text;
  std::vector<std::wstring> fixes;
};
const FixesCase kFixesCases[] = {
    {L"a..b.", {L"a", L"b"}}, {L"", {}}, {L".", {}}, {L".a", {L"a"}}, {L"one", {L"one"}}, {L"a.b", {L"a", L"b"}},
};

TEST_F(ApplicationProperties, FixesAreTheNonEmptyPiecesInOrder) {
  for (const FixesCase& c : kFixesCases) {
    EXPECT_EQ(c.fixes, SplitFixesText(c.text)) << c.text;
    ApplicationPropertiesInput input;
    input.fixesText = c.text;
    Ref<ZQPAR::Params> properties = Build(input);
    ZQPAR::Params* section = Section(properties.get(), L"ZQCONN_CRITICAL_FIXES_INFO_1");
    // The section exists exactly when at least one piece is left, so "." behaves like empty text.
    EXPECT_EQ(!c.fixes.empty(), section != nullptr) << c.text;
    if (section == nullptr) continue;
    std::wstring expected = L"ZQCONN_VAL_FIXES=[";
    // Each fix appears with the same text as display name and as name, in the order of the pieces.
    for (size_t i = 0; i < c.fixes.size(); ++i)
      expected += (i ? L", " : L"") + (L"{DisplayName=s:" + c.fixes[i] + L"; Name=s:" + c.fixes[i] + L"}");
    EXPECT_EQ(expected + L"]", Dump(section));
  }
}

TEST_F(ApplicationProperties, UpdateValuesInTheirOrderWithTheBasesOnlyWhenRead) {
  ApplicationPropertiesInput input;
  input.installTime = 100;
  input.displayName = L"Product";
  input.productVersion = L"6.0";
  ZQPAR::Params* update = nullptr;
  Ref<ZQPAR::Params> bare = Build(input);
  update = Section(bare.get(), L"ZQCONN_UPDATE_INFO_1");
  ASSERT_NE(nullptr, update);
  // The generation is written even when no information about the bases was read; the other base
  // values are absent, not zero.
  EXPECT_EQ((std::vector<std::wstring>{L"InstallTime", L"DisplayName", L"ProdVersion", L"BaseGeneration"}),
            ValueNames(update));
  // The two flags bring different values: the base information's time, 200, fills both
  // LastUpdateTime and BaseInstallDate, while the statistics supply the date 300 and the 42
  // records.
  input.hasBaseInfo = true;
  input.baseInfoTime = 200;
  input.hasNdsStatistics = true;
  input.baseDate = 300;
  input.baseRecords = 42;
  Ref<ZQPAR::Params> full = Build(input);
  update = Section(full.get(), L"ZQCONN_UPDATE_INFO_1");
  ASSERT_NE(nullptr, update);
  EXPECT_EQ(
      L"InstallTime=t:100; DisplayName=s:Product; ProdVersion=s:6.0; LastUpdateTime=t:200; "
      L"BaseInstallDate=t:200; BaseDate=t:300; BaseRecords=i:42; BaseGeneration=i:3",
      Dump(update));
}

TEST_F(ApplicationProperties, TheRebootRequestFromOneReading) {
  ApplicationPropertiesInput input;
  Ref<ZQPAR::Params> none = Build(input);
  // A time left at its default means no request: required is 0 and the time is written as -1.
  EXPECT_EQ(
      L"ZQCONN_VAL_REBOOT_REQUIRED=o:0; ZQCONN_VAL_REBOOT_REQUEST_REASON=i:0; "
      L"ZQCONN_VAL_REBOOT_REQUEST_TIME=t:-1",
      Dump(Section(none.get(), L"ZQCONN_REBOOT_INFO_1")));
  // The first number of the time, 1700000000, is what the section reports; the 5 beside it does
  // not appear. The reasons pass through unchanged.
  input.rebootTime = {1700000000, 5};
  input.rebootReasons = 6;
  Ref<ZQPAR::Params> pending = Build(input);
  EXPECT_EQ(
      L"ZQCONN_VAL_REBOOT_REQUIRED=o:1; ZQCONN_VAL_REBOOT_REQUEST_REASON=i:6; "
      L"ZQCONN_VAL_REBOOT_REQUEST_TIME=t:1700000000",
      Dump(Section(pending.get(), L"ZQCONN_REBOOT_INFO_1")));
}

// The rank table of agent encryption statuses.
int32_t Rank(int32_t status) {
  // Indexed by status, so statuses 2 and 3 share the highest rank, 5. Status 6 and anything
  // outside 0 to 6 get rank 0.
  static const int32_t kRanks[] = {1, 3, 5, 5, 2, 4, 0};
  return status >= 0 && status < 7 ? kRanks[status] : 0;
}

struct StatusCase {
  int32_t fullDisk;
  int32_t fileLevel;
  int32_t chosen;
};
// In {0, 5, 5} the ranks are 1 and 4, so the file-level status wins. In {2, 3, 2} both ranks are 5
// and full disk is kept. {9, 6, 9} ties at 0, so even an unknown full-disk status stays.
const StatusCase kStatusCases[] = {
    {3, 1, 3}, {0, 5, 5}, {2, 3, 2}, {3, 2, 3}, {0, 0, 0}, {4, 0, 4}, {6, 4, 4}, {9, 6, 9},
};

TEST_F(ApplicationProperties, TheEncryptionStatusOfTheHigherRankFullDiskOnEqualRanks) {
  for (const StatusCase& c : kStatusCases)
    EXPECT_EQ(c.chosen, ChooseEncryptionStatus(c.fullDisk, c.fileLevel, &Rank)) << c.fullDisk << " " << c.fileLevel;
  ApplicationPropertiesInput input;
  Ref<ZQPAR::Params> without = Build(input);
  // The section depends on hasEncryption, so an unread status is left out instead of being
  // reported as zero.
  EXPECT_EQ(nullptr, Section(without.get(), L"ZQCONN_DPE_INFO_1"));
  input.hasEncryption = true;
  input.encryptionStatus = 5;
  Ref<ZQPAR::Params> with = Build(input);
  ZQPAR::Params* section = Section(with.get(), L"ZQCONN_DPE_INFO_1");
  ASSERT_NE(nullptr, section);
  EXPECT_EQ(L"ZQCONN_DPE_ENCRYPTION_STATUS=i:5", Dump(section));
}

bool ReadsFour(int32_t& status) {
  status = 4;
  return true;
}
// Writes a status before failing, so the test can tell whether a half-finished reading leaks out.
bool FailsAfterWriting(int32_t& status) {
  status = 7;
  return false;
}
bool Throws(int32_t& status) {
  status = 2;
  throw std::runtime_error("remote call failed");
}

TEST_F(ApplicationProperties, AStatusReaderThatFailsOrThrowsCountsAsZero) {
  const char kFailure[] =
      "\"CON\"\t[CAppSynchronizerImpl::GetApplicationProperties] [FDE] Failed to get encryption status.";
  struct {
    bool (*reader)(int32_t&);
    bool read;
    int32_t status;
  } cases[] = {{&ReadsFour, true, 4}, {&FailsAfterWriting, false, 0}, {&Throws, false, 0}};
  for (const auto& c : cases) {
    framework_.control().ClearTraceLines();
    // Starts at a value none of the readers writes, so the 0 after a failure must have been set by
    // ReadEncryptionStatus.
    int32_t status = -9;
    EXPECT_EQ(c.read, ReadEncryptionStatus(c.reader, kFailure, status));
    EXPECT_EQ(c.status, status);
    size_t traced = 0;
    // Counts lines with the exact text at level 350: one for each failed reading, whether by
    // return value or exception, and none after success.
    for (const auto& line : framework_.control().TraceLines())
      if (line.level == 350 && line.text == kFailure) ++traced;
    EXPECT_EQ(c.read ? 0u : 1u, traced);
  }
}

}  // namespace
}  // namespace qvr::test

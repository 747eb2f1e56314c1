// The fixed code maps between product values and agent codes.
#include "connector/product_link/section_code_maps.h"

#include <gtest/gtest.h>

#include "connector/encryption/encryption_status_codes.h"

namespace {

// Each pair holds a product type and the agent code expected for it. The four known types come out
// as the type plus 59, so 6 gives 65. The gap at 4 and 5, both neighbours of the known range and
// the largest 32-bit value give 0, so a caller can read 0 as "no code".
TEST(DetectionTypeCodes, MapTheFourKnownTypesAndZeroTheRest) {
  const std::pair<uint32_t, int32_t> kTypes[] = {{1, 60}, {2, 61}, {3, 62}, {6, 65},         {0, 0},
                                                 {4, 0},  {5, 0},  {7, 0},  {0xFFFFFFFFu, 0}};
  for (const auto& c : kTypes) EXPECT_EQ(c.second, DetectionTypeToAgentCode(c.first)) << c.first;
}

}  // namespace

namespace {

struct SectionCase {
  const wchar_t* section;
  const char* component;
};

// The lookup is exact: "product" fails on case alone and "Ulvaris " on one trailing space.
// Unknown, empty and null names return a null pointer, so callers must test the result before
// using it as a string.
TEST(SectionComponents, MapEachSectionToItsComponentExactly) {
  const SectionCase kSections[] = {
      {L"Product", "Product"},
      {L"Protection", "Protection"},
      {L"Controls", "Controls"},
      {L"Ulvaris", "nds"},
      {L"ProcMon", "procmon"},
      {L"TrafficMonitor", "mc_tm"},
      {L"WMUF", "wmuf"},
      {L"Hips", "hips"},
      {L"HipsTask", "hipstask"},
      {L"NetWatch", "netwatch"},
      {L"SW2U", "sw2u"},
      {L"ThreatsDisinfector", "ds_threats"},
      {L"FileEncryption", "fle"},
      {L"DiskEncryption", "fde"},
      {L"ZQPRSS_TASKS_POLICY", "ZQPRSS_TASKS_POLICY"},
      {L"EntAppControllerService", "entappcontrollerservice"},
      {L"product", nullptr},
      {L"Ulvaris ", nullptr},
      {L"", nullptr},
      {nullptr, nullptr},
  };
  for (const SectionCase& c : kSections) {
    const char* component = SectionNameToComponentName(c.section);
    if (c.component == nullptr)
      EXPECT_EQ(nullptr, component) << (c.section ? c.section : L"(null)");
    else
      EXPECT_STREQ(c.component, component) << c.section;
  }
}

// Ranks do not follow the numeric order of the statuses: 4 ranks 2, below status 1 with 3, and
// statuses 2 and 3 share the top rank of 5. Unlisted values, negative ones included, get 0 and so
// sort below every known status.
TEST(EncryptionStatusRanks, RankEachStatusAndZeroTheRest) {
  const std::pair<int32_t, int32_t> kRanks[] = {{0, 1}, {1, 3}, {2, 5}, {3, 5},  {4, 2},
                                                {5, 4}, {6, 0}, {7, 0}, {-1, 0}, {0x7FFFFFFF, 0}};
  for (const auto& c : kRanks) EXPECT_EQ(c.second, encryption_codes::EncryptionStatusRank(c.first)) << c.first;
}

// Each character of the second argument separates on its own. In "a;;b," the empty piece between
// the semicolons and the one after the comma are dropped. A space is not a separator here, so "x
// y" stays whole.
TEST(SplitString, KeepsTheNonEmptyPiecesInOrder) {
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), SplitString(L"a;;b,", L";,"));
  EXPECT_EQ(std::vector<std::wstring>{}, SplitString(L"", L";,"));
  EXPECT_EQ(std::vector<std::wstring>{}, SplitString(L";,;", L";,"));
  EXPECT_EQ((std::vector<std::wstring>{L"one"}), SplitString(L"one", L";,"));
  EXPECT_EQ((std::vector<std::wstring>{L"x y", L"z"}), SplitString(L",x y;z", L";,"));
}

}  // namespace

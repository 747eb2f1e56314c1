// The product information queries against the simulated product: a task's
// completion and when it is asked for, a profile's statistics record, the
// bases information and the live statistics put into the profile tree.
#include <gtest/gtest.h>

#include <string>

#include "common/records/message_records.h"
#include "common/records/product_settings_records.h"
#include "common/records/profile_records.h"
#include "tests/connector/product_link/message_link_fixture.h"

namespace qvr::test {
namespace {

constexpr uint32_t kTaskStatistics = 0x160200;
constexpr uint32_t kScanProgress = 0xBF7E6000u;  // the simulated product's two scan statistics
constexpr uint32_t kVulnsScan = 0x94806000u;
constexpr uint32_t kBasesInfo = 0x220500;

class ProductQueries : public MessageLinkTest {
 public:
  void SetUp() override {
    MessageLinkTest::SetUp();
    AttachTaskManager();
  }
  // A running listed task of the given type whose statistics are `serid`,
  // read as the tasks synchronizer reads it.
  cProfile Task(const wchar_t* type, uint32_t serid, uint32_t state = 0x300031, uint32_t percent = 55) {
    velda::testbed::ProductProfile task;
    task.name = L"Task";
    task.type = type;
    task.state = state;
    task.statisticsSerId = serid;
    task.percent = percent;
    product_->SetProfile(task);
    cProfile profile(0);
    EXPECT_TRUE(link_->QueryProfileInfo("Task", &profile));
    // The query above makes framework calls of its own. They are dropped here so that a test's
    // tm.2 count holds only what the method under test did.
    control_->ClearCalls();
    return profile;
  }
};

// `percent` is the expected answer, with -1 for a task that has no completion. `asksTheProduct`
// says whether the statistics were requested at all, which tells a refusal made beforehand from a
// request that gave nothing.
struct CompletionCase {
  const char* label;
  const wchar_t* type;
  uint32_t serid;
  uint32_t state;
  int32_t percent;
  bool asksTheProduct;
};

TEST_F(ProductQueries, CompletionByStateTypeAndStatistics) {
  // Each row's product task stands at 55 percent, so 55 can only come from asking the product.
  // Plain statistics (0x160200) are enough for "ods" but not for "vulscan", which needs one of the
  // two scan statistics. The states 0xA0 and 0xD0 give -1 although the type and the statistics
  // would do.
  const CompletionCase kCases[] = {
      {"running scan", L"ods", kTaskStatistics, 0x300031, 55, true},
      {"stopped scan", L"ods", kTaskStatistics, 0xA0, -1, false},
      {"completed scan", L"ods", kTaskStatistics, 0xD0, -1, false},
      {"vulscan with scan-progress statistics", L"vulscan", kScanProgress, 0x300031, 55, true},
      {"vulscan with vulnerability statistics", L"vulscan", kVulnsScan, 0x300031, 55, true},
      {"vulscan with plain statistics", L"vulscan", kTaskStatistics, 0x300031, -1, false},
      {"no statistics (-1)", L"ods", 0xFFFFFFFFu, 0x300031, -1, false},
      {"no statistics type named (0)", L"ods", 0, 0x300031, -1, false},
  };
  for (const CompletionCase& c : kCases) {
    SCOPED_TRACE(c.label);
    cProfile profile = Task(c.type, c.serid, c.state);
    EXPECT_EQ(c.percent, link_->GetProfileCompletion(profile));
    EXPECT_EQ(c.asksTheProduct ? 1u : 0u, control_->CallCount("tm.2"));
    if (c.serid == 0xFFFFFFFFu || c.serid == 0) EXPECT_EQ(nullptr, profile.statistics.get());
  }
}

TEST_F(ProductQueries, ATaskThatIsNotListedOrNotATaskHasNoCompletion) {
  cProfile profile = Task(L"ods", kTaskStatistics);
  // One condition at a time: first the flag is taken away from an otherwise good task, then it is
  // put back and notATask is set. Both must be refused before the product is asked, hence the
  // single count of 0 at the end.
  profile.flags = 0;
  EXPECT_EQ(-1, link_->GetProfileCompletion(profile));
  profile.flags = 1;
  profile.notATask = 1;
  EXPECT_EQ(-1, link_->GetProfileCompletion(profile));
  EXPECT_EQ(0u, control_->CallCount("tm.2"));
}

TEST_F(ProductQueries, StatisticsReplaceWhatTheHolderHadAndAFailedReadEmptiesIt) {
  cProfile profile = Task(L"ods", kScanProgress);
  cTaskStatistics stale;
  // Filling the holder first makes the read replace something instead of filling an empty holder.
  ASSERT_TRUE(profile.statistics.assign(&stale));
  const cSerializable* read = link_->GetProfileStatistics(profile);
  ASSERT_NE(nullptr, read);
  // The returned pointer is the holder's own content, so it is good only until the holder is next
  // assigned or emptied. The caller does not destroy it.
  EXPECT_EQ(read, profile.statistics.get());
  EXPECT_EQ(kScanProgress, read->GetSerId());
  EXPECT_EQ(55u, static_cast<const cTaskStatistics*>(read)->field2);

  control_->Fail("tm.2", velda::kErrNotFound);
  EXPECT_EQ(nullptr, link_->GetProfileStatistics(profile));
  // An emptied holder keeps a caller from taking the figures of the earlier, successful read for
  // current ones.
  EXPECT_EQ(nullptr, profile.statistics.get());
  // With the fault gone, the null answer of the last step can only come from the type.
  control_->ClearFaults();

  // A type the framework cannot make: nothing is read.
  profile.field17 = 0x12345678;
  // The reads above have called tm.2 already, so the count starts again.
  control_->ClearCalls();
  EXPECT_EQ(nullptr, link_->GetProfileStatistics(profile));
  EXPECT_EQ(0u, control_->CallCount("tm.2"));
}

TEST_F(ProductQueries, BasesInformationComesFromTheDataKeyOrIsTracedOnceAsMissing) {
  control_->ClearTraceLines();
  // No bases information has been set yet, so this is the missing case. The trace is matched by
  // its beginning only, which leaves the error code open.
  EXPECT_EQ(nullptr, link_->GetBaseInfo());
  size_t traces = 0;
  for (const std::string& line : ConnectorLines())
    traces += line.rfind("300 CON\tCProductConnector::GetBaseInfo failed with error code (", 0) == 0 ? 1 : 0;
  EXPECT_EQ(1u, traces);

  ASSERT_TRUE(product_->SetBasesInfo(0x5F000000, 1234));
  cSerializable* bases = link_->GetBaseInfo();
  ASSERT_NE(nullptr, bases);
  EXPECT_EQ(kBasesInfo, bases->GetSerId());
  // GetBaseInfo gives the record away, unlike GetProfileStatistics, whose record stays in the
  // profile. The caller has to destroy it through the root.
  g_root->RecordDestroy(bases);
}

// The default tree: the root with "Product" and "Protection".
TEST_F(ProductQueries, TheCompletionReportTellsTheAgentThePercentOfEachRunningTask) {
  velda::testbed::ProductProfile running;
  running.name = L"Scan_Objects$ty000001";
  running.type = L"ods";
  running.state = 0x300031;
  running.statisticsSerId = kTaskStatistics;
  running.percent = 30;
  product_->SetProfile(running);
  // The copy keeps the type, the statistics and the 30 percent. Apart from its name only the state
  // differs, so a missing report for it is due to the state alone.
  velda::testbed::ProductProfile stopped = running;
  stopped.name = L"Scan_Objects$ty000002";
  stopped.state = 0xA0;
  product_->SetProfile(stopped);
  notifier_.Clear();
  EXPECT_EQ(velda::kOk, Dispatch(0x416465FC, 0, nullptr, nullptr));
  const auto reports = notifier_.CallsOf("TaskCompletionChange");
  // Exactly one report: the stopped task is passed over, not reported with -1.
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(L"Scan_Objects$ty000001", reports[0].text);
  EXPECT_EQ(30, reports[0].value1);
}

struct TreeCase {
  const char* label;
  bool protection;
  bool product;
  bool bases;
};

TEST_F(ProductQueries, TheTreeGetsThreatStatisticsIntoProtectionAndBasesIntoProduct) {
  const uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  product_->SetThreatStatistics(words);
  // The link takes the eight counters once, before the rows. No row refreshes them, so each row
  // with a "Protection" profile expects the same words.
  link_->RefreshThreatStatistics();
  ASSERT_NE(nullptr, link_->ThreatStatistics());
  const TreeCase kCases[] = {
      {"both", true, true, true},
      {"no bases", true, true, false},
      {"no protection", false, true, true},
      {"neither", false, false, true},
  };
  for (const TreeCase& c : kCases) {
    SCOPED_TRACE(c.label);
    // Both profiles are either set or removed in each row, because the simulated product keeps
    // them from row to row. "no protection" would otherwise still find the profile that "no bases"
    // had set.
    for (const wchar_t* name : {L"Protection", L"Product"}) {
      velda::testbed::ProductProfile profile;
      profile.name = profile.type = name;
      profile.state = 0x300031;
      profile.notATask = 1;
      const bool wanted = std::wstring(name) == L"Protection" ? c.protection : c.product;
      if (wanted)
        product_->SetProfile(profile);
      else
        product_->RemoveProfile(name);
    }
    if (c.bases)
      ASSERT_TRUE(product_->SetBasesInfo(0x5F000000, 1234));
    else
      product_->RemoveBasesInfo();
    cProfileEx tree(0);
    ASSERT_TRUE(link_->QueryProfileInfo(nullptr, &tree));
    // The fill succeeds in each row, also when a profile or the bases information is missing: a
    // part that cannot be filled is no failure of the whole.
    EXPECT_TRUE(link_->FillProfileStatistics(tree));
    // Only the children that are there are looked at. In "neither" both profiles are gone, so that
    // row rests on the two calls above succeeding.
    for (const auto& child : tree.profiles.list) {
      const cSerializable* statistics = child->statistics.get();
      if (child->name == "Protection") {
        ASSERT_NE(nullptr, statistics);
        // The id is asserted before the cast, since static_cast does not check the type itself and
        // the loop below reads through the result.
        ASSERT_EQ(static_cast<uint32_t>(cThreatStatistics::eSerId), statistics->GetSerId());
        const auto* threats = static_cast<const cThreatStatistics*>(statistics);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(words[i], threats->m_info.values[i]) << i;
      } else if (child->name == "Product") {
        if (c.bases) {
          ASSERT_NE(nullptr, statistics);
          EXPECT_EQ(kBasesInfo, statistics->GetSerId());
        } else {
          // The tree is new in each row, so without bases information "Product" has to stay
          // without statistics.
          EXPECT_EQ(nullptr, statistics);
        }
      }
    }
  }
}

}  // namespace
}  // namespace qvr::test

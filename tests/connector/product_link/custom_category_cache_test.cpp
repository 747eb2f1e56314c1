// The custom categories kept by a started product link: the agent's section
// cached and rebuilt, merged into an application-control policy after the
// built-in categories' place, kept across a restart, the newer blob winning
// when its store failed, an unreadable stored blob, configurations that are
// not the policy, and agent threads caching and merging at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/records/app_control_records.h"
#include "common/records/connector_settings.h"
#include "common/records/profile_records.h"
#include "common/records/ser_obj.h"
#include "common/records/task_records.h"
#include "tests/connector/product_link/category_params.h"
#include "tests/connector/product_link/product_link_fixture.h"
#include "tests/support/test_env.h"

namespace qvr::test {
namespace {

// Two different keys, so that one section can replace another with nothing in common but its
// shape.
constexpr wchar_t kKeyA[] = L"0123456789ABCDEF0123456789ABCDEF";
constexpr wchar_t kKeyB[] = L"FEDCBA9876543210FEDCBA9876543210";
// In the order the merge writes them; With relies on it, because the comparisons are of whole
// lists.
const std::vector<std::wstring> kBuiltIns = {L"Allow all", L"Golden Images", L"Trusted Updaters"};

// A section of one category named `name` with one inclusion.
Ref<ZQPAR::Params> Section(const wchar_t* key, const wchar_t* name) {
  // Uses the accepted version; any other would drop the category and leave the built-ins alone.
  Ref<ZQPAR::Params> body = Body(name, 0x10000);
  PutArray(body.get(), L"inclusions", {Expression(4, L"tool.exe").get()});
  Ref<ZQPAR::Params> section = NewParams();
  PutParams(section.get(), key, Entry(body.get()).get());
  return section;
}

// Replaces a null pointer by an empty text, since building a wstring from null is undefined.
std::wstring Text(const cRecString& s) { return std::wstring(s.c_str() ? s.c_str() : L"", s.length()); }

// Every test begins with a started link and a trace record emptied after the start.
class CustomCategoryCacheTest : public ProductLinkTest {
 public:
  void SetUp() override {
    ProductLinkTest::SetUp();
    Start();
  }
  // Creates the link once and starts that same object again later, so whatever it keeps in memory
  // across a stop is put to the test. The traces are cleared after the first watch pass, which
  // keeps the start's own lines out of the checks.
  void Start() {
    if (!link_) link_ = std::make_unique<CProductConnector>();
    ASSERT_EQ(0, link_->InitProductConnector(nullptr));
    ASSERT_TRUE(WaitFor([&] { return link_->WatchPasses() >= 1; }));
    control_->ClearTraceLines();
  }
  void Restart() {
    link_->DeinitProductConnector();
    Start();
  }

  // The category names the policy holds after a merge into it; the merge's
  // result in *updated.
  std::vector<std::wstring> Merged(bool* updated = nullptr, uint64_t* counter = nullptr) {
    cCfgEx config;
    cEntAppControlPolicySettings policy;
    // A marker for the counter: 3 after the merge means that the section supplied none.
    policy.modificationCounter = 3;
    EXPECT_TRUE(config.settings.assign(&policy));
    const bool result = link_->UpdateCustomCategories(&config);
    if (updated != nullptr) *updated = result;
    std::vector<std::wstring> names;
    // Reads the result from the configuration and not from the local policy. The cast holds
    // because the settings were assigned from this very type above.
    auto* merged = static_cast<cEntAppControlPolicySettings*>(config.settings.get());
    for (const cEntAppCustomCategory& category : merged->customCategories) names.push_back(Text(category.name));
    if (counter != nullptr) *counter = merged->modificationCounter;
    return names;
  }
  // Takes the list by value, so the built-ins are appended to a copy: {Tools} becomes Tools, Allow
  // all, Golden Images, Trusted Updaters.
  static std::vector<std::wstring> With(std::vector<std::wstring> agents) {
    agents.insert(agents.end(), kBuiltIns.begin(), kBuiltIns.end());
    return agents;
  }
  // Searches the connector's lines and then the framework's, writing the latter as level, space
  // and text. A line to look for therefore starts with its level, such as "500 ADM".
  bool Traced(const std::string& line) {
    for (const std::string& l : ConnectorLines()) {
      if (l == line) return true;
    }
    for (const auto& l : control_->TraceLines()) {
      if (std::to_string(l.level) + " " + l.text == line) return true;
    }
    return false;
  }
};

// An empty cache is no failure for the merge: it reports an update and leaves the counter at 3.
TEST_F(CustomCategoryCacheTest, WithNothingCachedThePolicyGetsExactlyTheBuiltIns) {
  bool updated = false;
  uint64_t counter = 0;
  EXPECT_EQ(kBuiltIns, Merged(&updated, &counter));
  EXPECT_TRUE(updated);
  EXPECT_EQ(3u, counter);
  EXPECT_TRUE(Traced("500 ADM\tCProductConnector::UpdateCustomCategories. No any Yv custom categories are available."));
  // The prefix ends at the first digit of the error code, so the exact code stays open. One line
  // is expected, meaning one failed read for one merge.
  size_t loadFailures = 0;
  for (const std::string& line : ConnectorLines())
    if (line.rfind("300 CON\tCProductConnector::SerializeYvCustomCategories. Can't serialize YvCustomCategories, "
                   "error code = 0x8",
                   0) == 0)
      ++loadFailures;
  EXPECT_EQ(1u, loadFailures);
}

TEST_F(CustomCategoryCacheTest, SerializeWithNothingCachedLeavesOutUntouched) {
  // A made-up address that is compared but never followed. Starting from null would not reveal a
  // failed call that writes null.
  ZQPAR::Params* const sentinel = reinterpret_cast<ZQPAR::Params*>(0x1234);
  ZQPAR::Params* out = sentinel;
  EXPECT_FALSE(link_->SerializeYvCustomCategories(&out));
  EXPECT_EQ(sentinel, out);
}

TEST_F(CustomCategoryCacheTest, TheCachedSectionRebuildsAndComesBeforeTheBuiltIns) {
  Ref<ZQPAR::Params> section = Section(kKeyA, L"Tools");
  // The entry under this key supplies the counter of 7 and no category, so Tools remains the one
  // agent name in the merged list.
  PutParams(section.get(), L"5DBD0977C74B40EAAE6E0B5916662E77",
            [] {
              Ref<ZQPAR::Params> entry = NewParams();
              PutLong(entry.get(), L"modificationcount", 7);
              return entry;
            }()
                .get());
  ASSERT_TRUE(link_->CacheYvCustomCategories(section.get()));

  Ref<ZQPAR::Params> rebuilt;
  ASSERT_TRUE(link_->SerializeYvCustomCategories(rebuilt.out()));
  // Compares the serialized bytes, so the rebuilt section must match in all its content, the
  // counter entry included.
  EXPECT_EQ(Serialized(section.get()), Serialized(rebuilt.get()));
  uint64_t counter = 0;
  EXPECT_EQ(With({L"Tools"}), Merged(nullptr, &counter));
  EXPECT_EQ(7u, counter);
}

TEST_F(CustomCategoryCacheTest, CacheAndRebuildSurviveARestart) {
  ASSERT_TRUE(link_->CacheYvCustomCategories(Section(kKeyA, L"Tools").get()));
  Restart();
  EXPECT_EQ(With({L"Tools"}), Merged());
}

// A stop empties the blob held in memory, so the first read after the next
// start is the stored one: here another section written into the settings
// cache behind the link's back.
TEST_F(CustomCategoryCacheTest, AStopEmptiesTheHeldBlobAndTheNextStartReadsTheStoredOne) {
  ASSERT_TRUE(link_->CacheYvCustomCategories(Section(kKeyA, L"Held").get()));
  cYvCategories stored;
  // The vector takes a pointer to each element, hence the blob is filled byte by byte.
  for (const char c : Serialized(Section(kKeyB, L"Stored").get()))
    stored.YvCategories.push_back(reinterpret_cast<const uint8_t*>(&c));
  ASSERT_EQ(velda::kOk, control_->Root()->RecordStoreToRegistry(&stored, 0xFFFFFFFFu, link_->SettingsCache(), 0));
  // The store already holds the other section, yet the merge still gives the held one: while the
  // link runs, the blob in memory goes first.
  EXPECT_EQ(With({L"Held"}), Merged());
  Restart();
  EXPECT_EQ(With({L"Stored"}), Merged());
}

TEST_F(CustomCategoryCacheTest, ARefusedStoreLeavesWhatWasStoredBefore) {
  ASSERT_TRUE(link_->CacheYvCustomCategories(Section(kKeyA, L"Older").get()));
  // The injected error has to come back in the trace below, in lower-case hex.
  control_->Fail("root.35", static_cast<velda::result_t>(0x8000004C));
  EXPECT_FALSE(link_->CacheYvCustomCategories(Section(kKeyB, L"Newer").get()));
  EXPECT_TRUE(
      Traced("300 CON\tCProductConnector::CacheYvCustomCategories. Can't serialize Yv Custom Categories, error "
             "code = 0x8000004c"));
  // The rejected section reaches neither the agent's next read nor a merge,
  // before a restart or after it.
  Ref<ZQPAR::Params> rebuilt;
  ASSERT_TRUE(link_->SerializeYvCustomCategories(rebuilt.out()));
  EXPECT_EQ(Serialized(Section(kKeyA, L"Older").get()), Serialized(rebuilt.get()));
  EXPECT_EQ(With({L"Older"}), Merged());
  // Drops the blob held in memory, so the second merge reads the store and shows that the refused
  // section did not get there either.
  Restart();
  EXPECT_EQ(With({L"Older"}), Merged());
}

// The bytes load from the store but do not form a section. The merge must treat that like an empty
// cache and still report success.
TEST_F(CustomCategoryCacheTest, AnUnreadableStoredBlobGivesTheBuiltInsAlone) {
  cYvCategories stored;
  for (const char c : std::string("not a serialized section"))
    stored.YvCategories.push_back(reinterpret_cast<const uint8_t*>(&c));
  ASSERT_EQ(velda::kOk, control_->Root()->RecordStoreToRegistry(&stored, 0xFFFFFFFFu, link_->SettingsCache(), 0));
  ZQPAR::Params* out = nullptr;
  EXPECT_FALSE(link_->SerializeYvCustomCategories(&out));
  EXPECT_EQ(nullptr, out);
  bool updated = false;
  EXPECT_EQ(kBuiltIns, Merged(&updated));
  EXPECT_TRUE(updated);
  size_t agentErrors = 0;
  for (const auto& line : control_->TraceLines())
    if (line.level == 300 && line.text.rfind("ADM\t", 0) == 0) ++agentErrors;
  // Two attempts to read the blob, the direct call and the one inside Merged, leave one agent
  // error each.
  EXPECT_EQ(2u, agentErrors);
}

// Three configurations are refused: null, one without settings and one with settings of another
// type.
TEST_F(CustomCategoryCacheTest, AConfigurationThatIsNotThePolicyIsRefused) {
  EXPECT_FALSE(link_->UpdateCustomCategories(nullptr));
  // Null is refused silently, and this has to be checked before the next calls add their lines.
  EXPECT_TRUE(ConnectorLines().empty());

  cCfgEx withoutSettings;
  EXPECT_FALSE(link_->UpdateCustomCategories(&withoutSettings));
  cCfgEx taskSettings;
  cTaskSettings other;
  ASSERT_TRUE(taskSettings.settings.assign(&other));
  EXPECT_FALSE(link_->UpdateCustomCategories(&taskSettings));
  const std::string refused =
      "300 CON\tCProductConnector::UpdateCustomCategories failed to get cEntAppControlPolicySettings";
  // Compares the complete record: one line for each of the two later refusals and none for null.
  EXPECT_EQ((std::vector<std::string>{refused, refused}), ConnectorLines());
}

TEST_F(CustomCategoryCacheTest, AgentThreadsCachingAndMergingAtOnceSeeOneWholeSection) {
  // Fills the cache before the threads start, so a merge that finds the built-ins alone is a
  // failure and not an early read.
  ASSERT_TRUE(link_->CacheYvCustomCategories(Section(kKeyA, L"First").get()));
  constexpr int kRounds = 15;
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t) {
    // The thread number is captured by value because the loop changes it; the other locals may go
    // by reference, as the threads are joined before the test ends.
    writers.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r)
        link_->CacheYvCustomCategories(Section(t == 0 ? kKeyA : kKeyB, t == 0 ? L"First" : L"Second").get());
    });
  }
  std::vector<std::vector<std::wstring>> merges;
  // Merges on the test's own thread while the writers run, and keeps the results so that they are
  // judged after the join.
  for (int r = 0; r < kRounds; ++r) merges.push_back(Merged());
  for (std::thread& writer : writers) writer.join();
  for (const std::vector<std::wstring>& names : merges) {
    // Either section is a right answer, depending on timing. A list with both names, with neither
    // or with a torn one fails.
    EXPECT_TRUE(names == With({L"First"}) || names == With({L"Second"})) << names.size();
  }
}

}  // namespace
}  // namespace qvr::test

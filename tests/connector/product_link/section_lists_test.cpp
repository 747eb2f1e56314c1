// The lists handed to the synchronizers against the simulated product: the
// fixed sections and the task profiles of the tree, localized profile names
// and their cache (also from several agent threads while the product goes
// away), and the components to distribute.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/records/profile_records.h"
#include "tests/connector/product_link/message_link_fixture.h"

namespace qvr::test {
namespace {

// LocalizationRequests counts a message only when both this class and the request id below match.
constexpr uint32_t kLocalizationClass = 0x54C1EC56;
constexpr uint32_t kProfileNameRequest = 0xE8D6A742;

// Copies the strings out before the array is freed, so the result stays valid and the test can
// pass the same variable to the next call. The array must not be read again until it is refilled.
std::vector<std::wstring> Taken(ZQSTD::TYWSTRARR& array) {
  std::vector<std::wstring> names;
  for (unsigned long i = 0; i < array.count; ++i) names.push_back(array.items[i]);
  ZQSTD_FreeArrayWSTR(&array);
  return names;
}

class SectionLists : public MessageLinkTest {
 public:
  void SetUp() override {
    MessageLinkTest::SetUp();
    AttachTaskManager();
  }
  // The type is fixed to "ods", so profiles added here differ only in name, parent, flags,
  // notATask and kind, which lets a test tie a missing entry to one of them.
  void Add(const wchar_t* name, const wchar_t* parent, uint32_t flags, uint32_t notATask, int32_t kind = -1) {
    velda::testbed::ProductProfile profile;
    profile.name = name;
    profile.parent = parent;
    profile.type = L"ods";
    profile.flags = flags;
    profile.notATask = notATask;
    profile.kind = kind;
    product_->SetProfile(profile);
  }
  // Counts over all messages the product has recorded, so the tests compare running totals: a
  // repeated lookup must leave the number where it was.
  size_t LocalizationRequests() {
    size_t count = 0;
    for (const auto& message : product_->Messages())
      count += message.msgClass == kLocalizationClass && message.msgId == kProfileNameRequest ? 1 : 0;
    return count;
  }
};

// Null extras are accepted and add nothing. Given extras follow the fixed five in the caller's
// order, so "Hips" stays ahead of "WMUF".
TEST_F(SectionLists, KindZeroIsTheFiveFixedSectionsThenTheExtras) {
  ZQSTD::TYWSTRARR out{nullptr, 0};
  ASSERT_TRUE(link_->GetSectionsList(0, out, nullptr));
  EXPECT_EQ((std::vector<std::wstring>{L"Product", L"Protection", L"Ulvaris", L"ProcMon", L"TrafficMonitor"}),
            Taken(out));
  const std::vector<std::wstring> extras = {L"Hips", L"WMUF"};
  ASSERT_TRUE(link_->GetSectionsList(0, out, &extras));
  EXPECT_EQ((std::vector<std::wstring>{L"Product", L"Protection", L"Ulvaris", L"ProcMon", L"TrafficMonitor", L"Hips",
                                       L"WMUF"}),
            Taken(out));
  // Kind 7 contributes no sections of its own, which leaves exactly the extras.
  ASSERT_TRUE(link_->GetSectionsList(7, out, &extras));
  EXPECT_EQ(extras, Taken(out));
}

TEST_F(SectionLists, KindOneListsTheTasksAndTheEnabledComponentsOfTheGroups) {
  // "Protection" has "FileProtection" and "WebProtection", both listed.
  product_->SetProfile({L"WebProtection", L"Protection", L"web", L"", 0x300031, 0, 0, 1});
  // A top-level profile with notATask set acts as a group: it is not listed itself, but
  // "DeviceControl", which has the same flags and names it as parent, is.
  Add(L"Controls", L"", 1, 1);
  Add(L"DeviceControl", L"Controls", 1, 1);
  Add(L"Scan_Objects$ty000001", L"", 1, 0);
  // Differs from the listed scan task only in its name and in kind 5 instead of -1, and that is
  // enough to keep it out.
  Add(L"HiddenKind", L"", 1, 0, 5);
  // Like the scan task but with flags 0, which drops it.
  Add(L"Unlisted", L"", 0, 0);
  // Has the flags of a listed task, but its parent is a task and not a group, so it does not
  // appear.
  Add(L"Nested_Task", L"Scan_Objects$ty000001", 1, 0);
  ZQSTD::TYWSTRARR out{nullptr, 0};
  ASSERT_TRUE(link_->GetSectionsList(1, out, nullptr));
  EXPECT_EQ((std::vector<std::wstring>{L"FileProtection", L"DeviceControl", L"Scan_Objects$ty000001"}), Taken(out));
}

// On failure the array keeps its null pointer and zero count, so the caller has nothing to free.
TEST_F(SectionLists, KindOneWithoutATreeFailsAndLeavesTheArray) {
  DetachTaskManager();
  ZQSTD::TYWSTRARR out{nullptr, 0};
  EXPECT_FALSE(link_->GetSectionsList(1, out, nullptr));
  EXPECT_EQ(nullptr, out.items);
  EXPECT_EQ(0u, out.count);
}

// A display name is returned without any message to the product. Only a profile without one leads
// to a request, and the answer is then kept under the profile's name.
TEST_F(SectionLists, ADisplayNameWinsAndALocalizedNameIsAskedForOnce) {
  cProfileBase shown;
  shown.name = L"Scan_A";
  shown.displayName = L"My scan";
  EXPECT_STREQ(L"My scan", link_->GetProfileLocalizedName(shown));
  EXPECT_EQ(0u, LocalizationRequests());

  product_->SetTextAnswer(kProfileNameRequest, L"Scan_B", L"Full scan");
  cProfileBase named;
  named.name = L"Scan_B";
  const wchar_t* first = link_->GetProfileLocalizedName(named);
  EXPECT_STREQ(L"Full scan", first);
  // Compares pointers, not text: the second call must hand back the very string stored by the
  // first.
  EXPECT_EQ(first, link_->GetProfileLocalizedName(named));
  EXPECT_EQ(1u, LocalizationRequests());
}

// A failed lookup is remembered as an empty string. The second call finds that entry, so it
// neither sends another request nor writes a second trace line.
TEST_F(SectionLists, AnUnlocalizableNameIsCachedEmptyTracedOnceAndNotAskedAgain) {
  cProfileBase named;
  named.name = L"Scan_C";
  control_->ClearTraceLines();
  EXPECT_STREQ(L"", link_->GetProfileLocalizedName(named));
  EXPECT_STREQ(L"", link_->GetProfileLocalizedName(named));
  EXPECT_EQ(1u, LocalizationRequests());
  size_t traces = 0;
  for (const std::string& line : ConnectorLines())
    traces += line == "350 CON\tCProductConnector::GetProfileLocalizedName. Can't localize profile name: Scan_C";
  EXPECT_EQ(1u, traces);
}

// The old content of the vector is discarded even when the variable is not set, so "stale" does
// not survive. Semicolons and commas both separate, and the doubled and trailing ones in the
// second value yield no empty entries.
TEST_F(SectionLists, ComponentsToDistributeAreTheNonEmptyPiecesOfTheProductVariable) {
  std::vector<std::wstring> out = {L"stale"};
  link_->GetComponentsToDistribute(out);
  EXPECT_TRUE(out.empty());
  control_->SetProductVariable(L"ComponentsToDistribute", L"fle;;fde,,hips;");
  link_->GetComponentsToDistribute(out);
  EXPECT_EQ((std::vector<std::wstring>{L"fle", L"fde", L"hips"}), out);
}

// Several agent threads ask for localized names while the product dies and
// the connector task disconnects, walking the same cache.
class LocalizedNamesUnderDisconnect : public ProductLinkTest {
 public:
  void SetUp() override {
    ProductLinkTest::SetUp();
    product_ = control_->Product();
    product_->SetReady(true);
    link_ = std::make_unique<CProductConnector>();
    ASSERT_EQ(0, link_->InitProductConnector(&notifier_));
    ASSERT_TRUE(WaitFor([&] { return link_->Connected(); }));
  }
  // The connector is shut down before it is destroyed, and both happen before the registry tree
  // and the base fixture go. The notifier was handed over by address, so it has to outlive the
  // connector.
  void TearDown() override {
    if (link_) link_->DeinitProductConnector();
    link_.reset();
    ::RegDeleteTreeW(Current().machineRoot, L"SOFTWARE");
    ProductLinkTest::TearDown();
  }
  velda::testbed::ProductControl* product_ = nullptr;
  testbed::agent::RecordingNotifier notifier_;
};

TEST_F(LocalizedNamesUnderDisconnect, EveryAnswerStaysOneOfTheNameItsLocalizedFormOrEmpty) {
  constexpr int kThreads = 4;
  constexpr int kNames = 25;
  for (int i = 0; i < kNames; ++i) {
    const std::wstring name = L"Task_" + std::to_wstring(i);
    product_->SetTextAnswer(kProfileNameRequest, name, L"Localized " + name);
  }
  std::atomic<int> started{0};
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it while the
    // threads start.
    threads.emplace_back([&, t] {
      ++started;
      for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < kNames; ++i) {
          cProfileBase profile;
          // Threads start 7 names apart, at 0, 7, 14 and 21, so they reach different entries at
          // the same time. The remainder wraps the walk: in thread 3, i = 4 gives 25 % 25 = 0.
          // Each round still visits every name once.
          const std::wstring name = L"Task_" + std::to_wstring((i + t * 7) % kNames);
          profile.name = name.c_str();
          // The returned text is copied at once, so the checks below work on one fixed value.
          const std::wstring answer = link_->GetProfileLocalizedName(profile);
          // All three forms are legitimate, since the product may answer, be gone or fail the
          // request while the thread asks. The flag is only ever raised, so one bad answer from
          // any thread is enough to fail the test.
          if (answer != L"Localized " + name && answer != name && !answer.empty()) bad = true;
        }
      }
    });
  }
  ASSERT_TRUE(WaitFor([&] { return started.load() == kThreads; }));
  product_->Kill();
  // The task's next pass finds the product gone and disconnects.
  for (int guard = 0; guard < 400 && link_->Connected(); ++guard) {
    // Time is simulated, so the connector's pause ends only when the clock is moved. 400 steps of
    // 100 ms allow up to 40 simulated seconds, and the short wait gives the task real time to run
    // its pass.
    Current().clock->Advance(100);
    WaitFor([&] { return !link_->Connected(); }, 10);
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(link_->Connected());
  EXPECT_FALSE(bad.load());
  // Every name is cached once, whatever the product's state when it was asked.
  for (int i = 0; i < kNames; ++i) {
    cProfileBase profile;
    const std::wstring name = L"Task_" + std::to_wstring(i);
    profile.name = name.c_str();
    const wchar_t* first = link_->GetProfileLocalizedName(profile);
    EXPECT_EQ(first, link_->GetProfileLocalizedName(profile));
  }
}

}  // namespace
}  // namespace qvr::test

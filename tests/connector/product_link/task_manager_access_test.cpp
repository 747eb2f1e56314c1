// The Task Manager wrappers against the simulated product: the answers
// without a Task Manager, the service caches, the crypto helper's cases,
// the product stop's wait on the disconnect event and its 30-minute limit,
// and FormatHex128.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/records/profile_records.h"
#include "common/records/threat_records.h"
#include "sdk/product/quarantine_service.h"
#include "testbed/agent/recording_notifier.h"
#include "tests/connector/product_link/product_link_fixture.h"

namespace qvr::test {
namespace {

class TaskManagerAccess : public ProductLinkTest {
 public:
  void SetUp() override {
    ProductLinkTest::SetUp();
    product_ = control_->Product();
    product_->SetReady(true);
  }
  // Started; connected unless the product is made unready first. Returns
  // once the first pass has ended and the task is in its pause.
  void Start() {
    link_ = std::make_unique<CProductConnector>();
    ASSERT_EQ(0, link_->InitProductConnector(&notifier_));
    ASSERT_TRUE(WaitFor([&] { return link_->WatchPasses() >= 1; }));
  }
  bool Traced(const std::string& text) {
    for (const auto& line : control_->TraceLines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
  size_t Requests(const std::string& name) {
    size_t count = 0;
    for (const auto& request : product_->ServiceRequests())
      if (request.name == name) ++count;
    return count;
  }
  size_t Released(const std::string& name) {
    size_t count = 0;
    for (const auto& request : product_->ServiceRequests())
      if (request.name == name && request.released) ++count;
    return count;
  }

  velda::testbed::ProductControl* product_ = nullptr;
  qvr::testbed::agent::RecordingNotifier notifier_;
};

TEST_F(TaskManagerAccess, WithoutATaskManager) {
  product_->SetReady(false);
  Start();
  cProfileBase profile;
  profile.name = L"Scan";
  profile.displayName = L"Third";
  control_->ClearTraceLines();
  EXPECT_EQ(static_cast<velda::result_t>(0x800000D0u), link_->AddProfile(&profile, 0));
  EXPECT_TRUE(Traced("CNV\tCProductConnector::AddProfile. done (") && Traced("). Scan Third"));
  cProfileBase read;
  EXPECT_FALSE(link_->GetProfileInfo("Scan", &read));
  EXPECT_FALSE(link_->QueryProfileInfo("Scan", &read));
  EXPECT_FALSE(link_->SetProfileInfo("Scan", &read));
  EXPECT_FALSE(link_->DeleteProfile("Scan"));
  uint32_t state = 0x55;
  EXPECT_FALSE(link_->GetProfileState("Scan", &state));
  EXPECT_EQ(0u, state);
  EXPECT_FALSE(link_->QbGetService());
  EXPECT_FALSE(link_->IsTaskManagerAlive());
  // Nothing could ever end a connection, so the stop does not wait.
  EXPECT_TRUE(link_->SetProductState(false));
  EXPECT_EQ(0u, product_->StopRequests());
}

TEST_F(TaskManagerAccess, AServiceGetterCachesAndRetriesAfterAFailure) {
  Start();
  ASSERT_TRUE(link_->Connected());
  const size_t before = control_->CallCount("tm.22");
  control_->Fail("tm.22", static_cast<velda::result_t>(0x8000004Bu));
  control_->ClearTraceLines();
  EXPECT_FALSE(link_->QbGetService());
  EXPECT_TRUE(Traced("CON\tCProductConnector::QbGetService. Can't get sid_TM_QUARANTINE service: "));
  velda::IObject* service = link_->QbGetService().get();
  EXPECT_NE(nullptr, service);
  EXPECT_EQ(service, link_->QbGetService().get());
  EXPECT_EQ(before + 2, control_->CallCount("tm.22"));
  EXPECT_EQ(1u, Requests("quarantine"));
  EXPECT_TRUE(link_->NDSGetService());
  EXPECT_EQ(1u, Requests("Ulvaris"));
}

// The product says it is going while an agent thread uses its quarantine
// service: the connector task's disconnect refuses new uses at once, gives
// the services back only once the use has ended, and the next use after
// that fetches the service afresh.
TEST_F(TaskManagerAccess, AGiveBackWaitsForTheUseInFlightAndRefusesNewOnes) {
  Start();
  ASSERT_TRUE(link_->Connected());
  auto held = std::make_unique<link_services::ServiceUse>(link_->QbGetService());
  ASSERT_TRUE(*held);
  const std::shared_ptr<link_services::ServiceSet> set = held->Set();
  link_->RequestDisconnect();
  ASSERT_TRUE(WaitFor([&] { return set->IsShut(); }));
  EXPECT_FALSE(link_->QbGetService());
  EXPECT_FALSE(WaitFor([&] { return Released("quarantine") != 0; }, 200));
  // Still the product's: a call through the use reaches it.
  cQBObject object;
  EXPECT_EQ(static_cast<velda::result_t>(velda::kErrNotFound),
            static_cast<product::IQuarantineService*>(held->get())->OpenObject(nullptr, 0x42, 0, &object));
  held.reset();
  ASSERT_TRUE(WaitFor([&] { return Released("quarantine") == 1; }));
  EXPECT_FALSE(link_->Connected());
  const link_services::ServiceUse again = link_->QbGetService();
  EXPECT_TRUE(again);
  EXPECT_NE(set, again.Set());
  EXPECT_EQ(2u, Requests("quarantine"));
}

TEST_F(TaskManagerAccess, GetProfileStateReadsTheStateWord) {
  Start();
  uint32_t state = 0;
  EXPECT_TRUE(link_->GetProfileState("Product", &state));
  EXPECT_EQ(0x300031u, state);
  state = 7;
  EXPECT_FALSE(link_->GetProfileState("NoSuchProfile", &state));
  EXPECT_EQ(0u, state);
}

struct CryptCase {
  const wchar_t* input;
  bool second;
  bool third;
  bool fail;
  bool expected;
  const wchar_t* output;
  uint32_t flags;  // 0: the helper is not called
};
const CryptCase kCryptCases[] = {
    {L"", false, false, false, true, L"", 0},
    {L"secret", false, false, false, true, L"clear", 1},
    {L"secret", true, false, false, true, L"clear", 0x100},
    {L"secret", false, true, false, true, L"clear", 5},
    {L"secret", false, false, true, false, L"secret", 1},
};

class CryptString : public TaskManagerAccess, public ::testing::WithParamInterface<CryptCase> {};

TEST_P(CryptString, WritesBackOnlyOnSuccess) {
  const CryptCase& c = GetParam();
  Start();
  product_->SetCryptAnswer(L"secret", L"clear");
  if (c.fail) control_->Fail("crypto.2", static_cast<velda::result_t>(0x8000004Bu));
  cRecString text(c.input);
  EXPECT_EQ(c.expected, link_->CryptString(text, c.second, c.third));
  EXPECT_STREQ(c.output, text.c_str());
  const auto calls = product_->CryptCalls();
  if (c.flags == 0) {
    EXPECT_TRUE(calls.empty());
  } else {
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(c.flags == 0x100 ? 0u : c.flags, calls[0].first);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CryptString, ::testing::ValuesIn(kCryptCases));

// A product stop on a thread of its own, as the agent's action would make it.
class StopOnAThread {
 public:
  explicit StopOnAThread(CProductConnector& link)
      : thread_([this, &link] {
          result_ = link.SetProductState(false);
          done_ = true;
        }) {}
  ~StopOnAThread() {
    if (thread_.joinable()) Finish();
  }
  bool Done() const { return done_.load(); }
  // Waits for the stop to return (releasing the clock's sleepers when it
  // does not, so the test fails instead of hanging); whether it returned true.
  bool Finish() {
    const bool ended = WaitFor([&] { return done_.load(); });
    if (!ended) Current().clock->ReleaseSleepers();
    thread_.join();
    EXPECT_TRUE(ended);
    return ended && result_;
  }

 private:
  std::atomic<bool> done_{false};
  bool result_ = false;
  std::thread thread_;
};

TEST_F(TaskManagerAccess, StopReturnsWhenTheProductDisconnects) {
  Start();
  ASSERT_TRUE(link_->Connected());
  StopOnAThread stop(*link_);
  ASSERT_TRUE(WaitFor([&] { return product_->StopRequests() == 1; }));
  // The product goes away; the next pass disconnects and sets the event.
  product_->Kill();
  for (int i = 0; i < 1000 && !stop.Done(); ++i) {
    Current().clock->Advance(100);
    WaitFor([&] { return stop.Done(); }, 10);
  }
  EXPECT_TRUE(stop.Finish());
}

TEST_F(TaskManagerAccess, StopReturnsTrueAfterThirtyMinutes) {
  Start();
  ASSERT_TRUE(link_->Connected());
  // The task parks in its pause; the stop's wait is the next sleeper, and
  // its 30 minutes count from there.
  ASSERT_TRUE(Current().clock->WaitForSleepers(1));
  WaitFor([] { return false; }, 50);
  const int parked = Current().clock->Sleepers();
  StopOnAThread stop(*link_);
  ASSERT_TRUE(WaitFor([&] { return product_->StopRequests() == 1; }));
  ASSERT_TRUE(Current().clock->WaitForSleepers(parked + 1));
  Current().clock->Advance(1799000);
  EXPECT_FALSE(WaitFor([&] { return stop.Done(); }, 200));
  Current().clock->Advance(1000);
  EXPECT_TRUE(stop.Finish());
  EXPECT_TRUE(link_->Connected());
}

TEST(FormatHex128, WritesTheLastByteFirst) {
  uint8_t value[16];
  for (int i = 0; i < 16; ++i) value[i] = static_cast<uint8_t>(i);
  wchar_t out[40];
  wmemset(out, L'#', 40);
  FormatHex128(value, out);
  EXPECT_STREQ(L"0F0E0D0C0B0A09080706050403020100", out);
  EXPECT_EQ(L'#', out[33]);
  const uint8_t high[16] = {0xab, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xcd};
  FormatHex128(high, out);
  EXPECT_STREQ(L"CD0000000000000000000000000000AB", out);
}

}  // namespace
}  // namespace qvr::test

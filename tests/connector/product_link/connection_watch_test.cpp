// The connector task against the simulated product, pass by pass on the
// stepped clock: a product that is not ready is never connected, the
// running state is reported once per connection, a product that dies is
// detached (task states, protection stopped, inactive) and attached again in
// the same pass, shutdown tells the product and not the agent, a stop while
// the task connects ends, and a write to the agent's AVState key reaches the
// product as one last-connection record.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/owner.h"
#include "common/records/message_records.h"
#include "common/records/profile_records.h"
#include "sdk/agent/zqconn.h"
#include "testbed/agent/recording_notifier.h"
#include "tests/connector/product_link/connection_watch_fixture.h"

namespace qvr::test {
namespace {

using qvr::testbed::agent::NotifierCall;
using qvr::testbed::agent::RecordingNotifier;

constexpr wchar_t kAvStateKey[] = L"SOFTWARE\\OstrovanLab\\Components\\34\\1103\\1.0.0.0\\Statistics\\AVState";

TEST_F(ConnectionWatch, AProductThatIsNotReadyIsNeverConnected) {
  product_->SetReady(false);
  Start();
  Passes(3);
  EXPECT_FALSE(link_->Connected());
  EXPECT_TRUE(States().empty());
  EXPECT_FALSE(Traced("Product has been connected"));
  // The proxy is taken and given back in every pass.
  EXPECT_EQ(0u, control_->LiveProxies());

  product_->SetReady(true);
  Passes(1);
  EXPECT_TRUE(link_->Connected());
  EXPECT_TRUE(Traced("Product has been connected"));
}

TEST_F(ConnectionWatch, ReportsRunningOncePerConnection) {
  Start();
  Passes(4);
  ASSERT_TRUE(link_->Connected());
  EXPECT_EQ(1u, Running());
  // The version message went first; without NodarVersionInfo it is 0.
  const auto versions = ConnectorMessages(0x1000);
  ASSERT_EQ(1u, versions.size());
  EXPECT_EQ(std::string(8, '\0'), versions[0].bytes);
}

TEST_F(ConnectionWatch, SendsTheAgentVersionOnConnect) {
  notifier_.SetNodarVersion(0x0102030405060708ull);
  Start();
  const auto versions = ConnectorMessages(0x1000);
  ASSERT_EQ(1u, versions.size());
  const uint64_t expected = 0x0102030405060708ull;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&expected), 8), versions[0].bytes);
}

TEST_F(ConnectionWatch, AProductThatDiesIsDetachedAndAttachedAgainInOnePass) {
  Start();
  Passes(1);
  ASSERT_EQ(1u, Running());
  link_->SetLocalizedName(L"Scan_B", L"b");
  link_->SetLocalizedName(L"Scan_A", L"a");
  link_->SetLocalizedName(L"Scan_C", L"c");
  notifier_.Clear();

  product_->Kill();
  Passes(1);
  std::vector<NotifierCall> states = States();
  ASSERT_EQ(5u, states.size());
  const wchar_t* order[] = {L"Scan_A", L"Scan_B", L"Scan_C"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ("TaskStateChange", states[i].operation);
    EXPECT_EQ(order[i], states[i].text);
    EXPECT_EQ(7, states[i].value1);
    EXPECT_EQ(nullptr, states[i].params);
  }
  EXPECT_EQ("RtpStateChange", states[3].operation);
  EXPECT_EQ(ZQCONN::APP_RTP_STATE_STOPPED, states[3].value1);
  EXPECT_EQ("ApplicationStateChange", states[4].operation);
  EXPECT_EQ(ZQCONN::APP_STATE_INACTIVE, states[4].value1);
  EXPECT_FALSE(link_->Connected());
  // The new attempt of the same pass found no product.
  EXPECT_TRUE(Traced("Product has been disconnected"));

  product_->Revive();
  notifier_.Clear();
  Passes(2);
  EXPECT_TRUE(link_->Connected());
  EXPECT_EQ(1u, Running());
}

TEST_F(ConnectionWatch, ShutdownTellsTheProductAndNotTheAgent) {
  Start();
  Passes(1);
  ASSERT_TRUE(link_->Connected());
  link_->SetLocalizedName(L"Scan_A", L"a");
  notifier_.Clear();
  product_->ClearMessages();
  link_->DeinitProductConnector();
  EXPECT_EQ(1u, ConnectorMessages(0x1001).size());
  EXPECT_TRUE(notifier_.Calls().empty());
}

TEST_F(ConnectionWatch, AnAgentErrorFromTheNotifierStaysOnTheTaskThread) {
  notifier_.ThrowFromSlot(8, 1234);  // ApplicationStateChange
  Start();
  Passes(2);
  EXPECT_TRUE(link_->Connected());
  product_->Kill();
  Passes(1);
  EXPECT_FALSE(link_->Connected());
  EXPECT_EQ(2u, notifier_.CallsOf("ApplicationStateChange").size());
}

TEST_F(ConnectionWatch, DisconnectWhileNotConnectedIsSkipped) {
  product_->SetReady(false);
  Start();
  product_->ClearMessages();
  link_->OnDisconnect();
  EXPECT_TRUE(Traced("CON\tCProductConnector::OnDisconnect skipped. Product already disconnected."));
  EXPECT_TRUE(product_->Messages().empty());
  EXPECT_TRUE(notifier_.Calls().empty());
}

TEST_F(ConnectionWatch, StopWhileTheTaskConnectsEnds) {
  for (int round = 0; round < 20; ++round) {
    link_ = std::make_unique<CProductConnector>();
    ASSERT_EQ(0, link_->InitProductConnector(&notifier_));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      link_->DeinitProductConnector();
      stopped = true;
    });
    const bool ended = WaitFor([&] { return stopped.load(); }, 10000);
    if (!ended) Current().clock->ReleaseSleepers();
    stopper.join();
    ASSERT_TRUE(ended) << "round " << round;
    EXPECT_FALSE(link_->Connected());
    link_.reset();
  }
}

// Agent threads read profiles and services while the product dies, the
// task detaches and releases the proxy, and the product comes back; a few hundred reads and a hundred deaths.
TEST_F(ConnectionWatch, AgentReadsWhileTheProductDiesStayOnAValidProxy) {
  Start();
  Passes(1);
  ASSERT_TRUE(link_->Connected());
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        cProfileBase profile;
        link_->QueryProfileInfo("Product", &profile);
        link_->QbGetService();
        uint32_t state = 0;
        link_->GetProfileState("Protection", &state);
        ++reads;
      }
    });
  }
  for (int round = 0; round < 100; ++round) {
    if (round % 2 == 0) {
      product_->Kill();
    } else {
      product_->Revive();
    }
    Passes(1);
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_GT(reads.load(), 0);
  product_->Revive();
  Passes(2);
  EXPECT_TRUE(link_->Connected());
}

struct LastConnectCase {
  const wchar_t* server;    // null: value missing
  const wchar_t* lastTime;  // null: value missing
  int32_t expected;
};
const LastConnectCase kLastConnectCases[] = {
    {L"ksc.example", L"2026-1-1 0-0-10", 1767225610},
    {L"ksc.example", nullptr, -1},
    {nullptr, L"1969-12-31 23-59-59", 0x7FFFFFFF},
    {L"ksc.example", L"garbage", -1},
};

class ConnectionStateWatch : public ConnectionWatch, public ::testing::WithParamInterface<LastConnectCase> {
 public:
  void SetUp() override { ConnectionWatch::SetUp(); }
  void TearDown() override { ConnectionWatch::TearDown(); }
};

TEST_P(ConnectionStateWatch, AWriteSendsOneLastConnectRecord) {
  const LastConnectCase& c = GetParam();
  qvr::UniqueKey key;
  ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(Current().machineRoot, kAvStateKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             key.addressof(), nullptr));
  Start();
  Passes(1);  // the watch is armed
  product_->ClearMessages();
  auto write = [&](const wchar_t* name, const wchar_t* text) {
    ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                     static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
  };
  if (c.lastTime != nullptr) write(L"Protection_LastConnected", c.lastTime);
  if (c.server != nullptr) write(L"Protection_AdmServer", c.server);
  if (c.server == nullptr && c.lastTime == nullptr) write(L"Other", L"x");
  Passes(2);
  const auto records = ConnectorMessages(0x1004);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(velda::testbed::ProductMessage::kRecord, records[0].payload);
  EXPECT_EQ(cTyLastConnect::eSerId, records[0].serid);
  EXPECT_EQ(std::wstring(c.server ? c.server : L""), records[0].text);
  ASSERT_EQ(1u, records[0].words.size());
  EXPECT_EQ(c.expected, records[0].words[0]);
}

INSTANTIATE_TEST_SUITE_P(Values, ConnectionStateWatch, ::testing::ValuesIn(kLastConnectCases));

}  // namespace
}  // namespace qvr::test

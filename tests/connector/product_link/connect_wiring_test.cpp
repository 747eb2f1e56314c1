// What a connect wires up and a disconnect takes down, seen through a
// connected link on the stepped clock: the order of the connect's product
// calls, the six event receivers subscribed to the product's sources (the
// events the sources fire reach the agent while connected and not after a
// disconnect; a failing subscription is traced and the connect goes on), the
// GNX update a connect queues only with a cached section, the completion
// report's timing across a tick-count wrap, and agent interfaces that throw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "common/sdk_ptr.h"
#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqpar.h"
#include "sdk/product/remote_services.h"
#include "tests/connector/product_link/connection_watch_fixture.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

using qvr::testbed::agent::NotifierCall;

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

struct SourceRow {
  uint32_t id;
  const char* failure;  // the trace of a failed subscription, without its code
};
const SourceRow kSources[] = {
    {product::kSourceAppStartLog, "300 CON\tCannot create application execution log event handler, error code = "},
    {product::kSourceAppControl, "300 CON\tCannot create application control event handler, error code = "},
    {product::kSourceThreats, "300 CON\tCannot create antimalware_facade event handler, error code = "},
    {product::kSourceFdeInfo, "300 CON\tCannot create FDE info provider event handler, error code = "},
    {product::kSourceFdeService, "300 CON\tCannot create FDE service provider event handler, error code = "},
    {product::kSourceFleErrors, "300 CON\t[FLE] Cannot subscribe on FLE events, error code = "},
};

class ConnectWiring : public ConnectionWatch {
 public:
  // The events the agent received, as type names.
  std::vector<std::wstring> Published() {
    std::vector<std::wstring> types;
    for (const NotifierCall& call : notifier_.CallsOf("PublishEvent")) types.push_back(call.text);
    return types;
  }
  // One event from each of the three sources that fire; the answers each
  // receiver gave, in firing order.
  std::vector<velda::result_t> FireAll() {
    velda::testbed::EventSourcesControl* sources = control_->EventSources();
    antimalware::ThreatStorageStateChange change;
    change.threatId = 5;
    change.previousState = 4;
    change.newState = 4;
    change.flag1 = true;
    std::vector<velda::result_t> answers = sources->FireThreatStates({change});
    for (velda::result_t r : sources->FireStartLogChange(velda::testbed::StartLogChange::kDeleted, 2))
      answers.push_back(r);
    velda::testbed::LaunchVerdict launch;
    launch.id = 1;
    launch.text = L"t";
    launch.verdict = 0x80000002u;
    for (velda::result_t r : sources->FireLaunchVerdict(launch)) answers.push_back(r);
    return answers;
  }
  size_t SubscribedSources() {
    size_t count = 0;
    for (const SourceRow& row : kSources) count += product_->Subscribers(row.id).size();
    return count;
  }
  // The Task Manager's null-name tree reads so far: the connect's own and the
  // completion reports'.
  size_t TreeReads() {
    size_t count = 0;
    for (const auto& call : control_->Calls())
      if (call.op == "tm.2" && call.text.empty()) ++count;
    return count;
  }
  static const std::vector<std::wstring>& ThreeEvents() {
    static const std::vector<std::wstring> events = {L"NLST: ItemModified", L"NLST: ItemDeleted",
                                                     L"GNRL_EV_APP_LAUNCH_TESTED_DENIED"};
    return events;
  }
};

TEST_F(ConnectWiring, ConnectCallsTheProductInOrder) {
  Start();
  ASSERT_TRUE(link_->Connected());
  std::vector<std::string> sequence;
  bool connecting = false;
  for (const auto& call : control_->Calls()) {
    if (call.op == "sys.40") connecting = true;
    if (!connecting) continue;
    if (call.op == "sys.40" || call.op == "tm.12" || call.op == "facade.3" ||
        (call.op.rfind("source.", 0) == 0 && call.op.size() > 2 && call.op.substr(call.op.size() - 2) == ".3")) {
      sequence.push_back(call.op);
    } else if (call.op == "tm.2" && call.text.empty()) {
      sequence.push_back("tree");
    } else if (call.op == "locator.3" && !call.args.empty()) {
      sequence.push_back("locator " + Hex8(call.args[0]));
    }
  }
  std::vector<std::string> expected = {"sys.40", "tm.12", "tree", "locator " + Hex8(threats::IStatistics::IID)};
  for (const SourceRow& row : kSources) {
    expected.push_back("locator " + Hex8(row.id));
    expected.push_back("source." + Hex8(row.id) + ".3");
  }
  // The APS objects manager subscribes itself to the GNX ask-user events.
  expected.push_back("locator " + Hex8(product::kSourceGnxAps));
  expected.push_back("source." + Hex8(product::kSourceGnxAps) + ".3");
  expected.push_back("locator " + Hex8(product::kIidEncryptionFacade));
  expected.push_back("facade.3");
  EXPECT_EQ(expected, sequence);
  // The version went before the queue was opened.
  const auto messages = product_->Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(kConnectorClass, messages[0].msgClass);
  EXPECT_EQ(0x1000u, messages[0].msgId);
  EXPECT_EQ(6u, SubscribedSources());
}

TEST_F(ConnectWiring, SourcesReachTheAgentOnlyWhileConnected) {
  Start();
  ASSERT_TRUE(link_->Connected());
  EXPECT_EQ((std::vector<velda::result_t>{0, 0, 0}), FireAll());
  EXPECT_EQ(ThreeEvents(), Published());

  product_->Kill();
  Passes(1);
  ASSERT_FALSE(link_->Connected());
  EXPECT_EQ(0u, SubscribedSources());
  notifier_.Clear();
  EXPECT_TRUE(FireAll().empty());
  EXPECT_TRUE(Published().empty());
  const std::vector<std::string> lines = ConnectorLines();
  for (const char* text :
       {"400 CON\t[CProductConnector::OnDisconnect] Unsubscribe from AppLogEvents, result: 00000000",
        "400 CON\t[CProductConnector::OnDisconnect] Unsubscribe from AntimalwareEvents, result: 00000000",
        "400 CON\t[FLE] Unsubscribe from FLE events, result: 00000000"})
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), text)) << text;

  // A new connection subscribes once again, not twice.
  product_->Revive();
  Passes(1);
  ASSERT_TRUE(link_->Connected());
  EXPECT_EQ(6u, SubscribedSources());
  EXPECT_EQ((std::vector<velda::result_t>{0, 0, 0}), FireAll());
  EXPECT_EQ(ThreeEvents(), Published());
}

TEST_F(ConnectWiring, ShutdownUnsubscribesTheReceivers) {
  Start();
  ASSERT_EQ(6u, SubscribedSources());
  link_->DeinitProductConnector();
  EXPECT_EQ(0u, SubscribedSources());
  EXPECT_TRUE(FireAll().empty());
}

TEST_F(ConnectWiring, AFailingSubscriptionIsTracedAndTheConnectGoesOn) {
  const velda::result_t kRefused = velda::Code(0x8000004Cu);
  struct Step {
    const char* how;
    std::string op;
    int skip;
  };
  for (size_t i = 0; i < std::size(kSources); ++i) {
    const SourceRow& row = kSources[i];
    // The source refuses the subscription, or the locator refuses the source
    // (the statistics and the sources before it are asked first).
    const Step steps[] = {{"subscribe refused", "source." + Hex8(row.id) + ".3", 0},
                          {"source not handed out", "locator.3", static_cast<int>(i) + 1}};
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.how) + " for source " + Hex8(row.id));
      // Armed once start-up is over, so only the connect's calls count.
      product_->SetReady(false);
      Start();
      control_->Fail(step.op, kRefused, step.skip);
      product_->SetReady(true);
      Passes(1);
      EXPECT_TRUE(link_->Connected());
      EXPECT_TRUE(product_->Subscribers(row.id).empty());
      EXPECT_EQ(5u, SubscribedSources());
      const std::vector<std::string> lines = ConnectorLines();
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), std::string(row.failure) + "0x8000004c"));
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "400 CON\tCProductConnector::OnConnect done."));
      // The encryption callback was still registered after it.
      EXPECT_NE(nullptr, product_->AgentCallback());
      link_->DeinitProductConnector();
      link_.reset();
      control_->ClearFaults();
      control_->ClearTraceLines();
      EXPECT_EQ(0u, SubscribedSources());
    }
  }
}

// A GNX proxy section as the agent writes it, with one proxy.
SdkPtr<ZQPAR::Params> GnxSection(const wchar_t* address) {
  SdkPtr<ZQPAR::Params> element;
  ZQPAR_CreateParams(element.Receive());
  SdkPtr<ZQPAR::StringValue> text;
  ZQPAR::CreateValue(address, text.Receive());
  element->AddValue(L"address", text.get());
  SdkPtr<ZQPAR::IntValue> port;
  ZQPAR::CreateValue(443L, port.Receive());
  element->AddValue(L"tcp_port", port.get());
  SdkPtr<ZQPAR::ValuesFactory> factory;
  ZQPAR_CreateValuesFactory(factory.Receive());
  SdkPtr<ZQPAR::ArrayValue> list;
  factory->CreateArrayValue(list.Receive());
  list->SetSize(1);
  SdkPtr<ZQPAR::ParamsValue> item;
  ZQPAR::CreateValue(element.get(), item.Receive());
  list->SetAt(0, item.get());
  SdkPtr<ZQPAR::Params> section;
  ZQPAR_CreateParams(section.Receive());
  section->AddValue(L"gnx_proxy_list", list.get());
  return section;
}

TEST_F(ConnectWiring, AConnectAppliesACachedGnxSectionOnce) {
  product_->SetGnxProxyStatus(1);
  product_->SetReady(false);
  Start();
  ASSERT_TRUE(link_->CacheGnxProxySettings(GnxSection(L"gnx.example").get()));
  ASSERT_TRUE(product_->GnxSettingsReceived().empty());
  product_->SetReady(true);
  Passes(1);
  ASSERT_TRUE(link_->Connected());
  ASSERT_TRUE(WaitFor([&] { return product_->GnxSettingsReceived().size() == 1; }));
  const auto received = product_->GnxSettingsReceived();
  ASSERT_EQ(1u, received[0].routes.size());
  EXPECT_EQ("gnx.example", received[0].routes[0].address);
  EXPECT_NE(::GetCurrentThreadId(), received[0].thread);
  EXPECT_TRUE(Traced("400 CON\t[GNXProxy] Product connected"));
  EXPECT_TRUE(Traced("500 CON\t[GNXProxy] UpdateGnxProxySettings: enqueue..."));
  Passes(2);
  EXPECT_EQ(1u, product_->GnxSettingsReceived().size());

  // Kept across a stop and a start: the next connect applies it again.
  link_->DeinitProductConnector();
  link_.reset();
  Start();
  ASSERT_TRUE(link_->Connected());
  ASSERT_TRUE(WaitFor([&] { return product_->GnxSettingsReceived().size() == 2; }));
  EXPECT_EQ("gnx.example", product_->GnxSettingsReceived()[1].routes[0].address);
}

TEST_F(ConnectWiring, AConnectAfterARejectedWriteAppliesWhatWasCachedBefore) {
  product_->SetGnxProxyStatus(1);
  product_->SetReady(false);
  Start();
  ASSERT_TRUE(link_->CacheGnxProxySettings(GnxSection(L"kept.example").get()));
  // The settings cache refuses the next write: neither the cache nor the
  // connect may take it.
  control_->Fail("root.35", static_cast<velda::result_t>(0x8000004C));
  EXPECT_FALSE(link_->CacheGnxProxySettings(GnxSection(L"rejected.example").get()));
  EXPECT_TRUE(Traced("300 CON\t[GNXProxy] CProductConnector::SaveGnxProxySettings. Can't serialize GNX proxy "
                     "settings, error code = 0x8000004c"));
  EXPECT_STREQ(L"kept.example", link_->GnxProxySettingsSnapshot().Address.c_str());
  product_->SetReady(true);
  Passes(1);
  ASSERT_TRUE(link_->Connected());
  ASSERT_TRUE(WaitFor([&] { return product_->GnxSettingsReceived().size() == 1; }));
  EXPECT_EQ("kept.example", product_->GnxSettingsReceived()[0].routes[0].address);
}

TEST_F(ConnectWiring, AConnectWithoutACachedSectionQueuesNothing) {
  product_->SetGnxProxyStatus(1);
  Start();
  Passes(2);
  ASSERT_TRUE(link_->Connected());
  EXPECT_FALSE(Traced("[GNXProxy] Product connected"));
  EXPECT_FALSE(Traced("UpdateGnxProxySettings: enqueue..."));
  link_->DeinitProductConnector();  // waits for anything queued
  EXPECT_TRUE(product_->GnxSettingsReceived().empty());
}

TEST_F(ConnectWiring, AProductSettingsChangeAppliesTheCachedSection) {
  product_->SetGnxProxyStatus(1);
  Start();
  ASSERT_TRUE(link_->Connected());
  ASSERT_TRUE(link_->CacheGnxProxySettings(GnxSection(L"changed.example").get()));
  // The product tells its handlers that "Protection" and then "Product" changed:
  // only the second applies the routes.
  EXPECT_EQ((std::vector<velda::result_t>{0}), product_->SendProfileMessage(0x1004, L"Protection"));
  link_->DeinitProductConnector();
  EXPECT_TRUE(product_->GnxSettingsReceived().empty());
  link_.reset();

  Start();
  ASSERT_TRUE(WaitFor([&] { return product_->GnxSettingsReceived().size() == 1; }));  // the connect's
  EXPECT_EQ((std::vector<velda::result_t>{0}), product_->SendProfileMessage(0x1004, L"Product"));
  ASSERT_TRUE(WaitFor([&] { return product_->GnxSettingsReceived().size() == 2; }));
  EXPECT_EQ("changed.example", product_->GnxSettingsReceived()[1].routes[0].address);
  // On the queue's thread, not on the delivering one nor the test's.
  EXPECT_NE(::GetCurrentThreadId(), product_->GnxSettingsReceived()[1].thread);
  EXPECT_EQ(product_->GnxSettingsReceived()[0].thread, product_->GnxSettingsReceived()[1].thread);
  EXPECT_TRUE(Traced("400 CON\t[GNXProxy] Product profile changed"));
}

TEST_F(ConnectWiring, ATaskStateChangeFromTheProductReachesTheAgent) {
  velda::testbed::ProductProfile task;
  task.name = L"Scan_My_Computer";
  task.type = L"scan";
  task.state = 0x4000F0;
  task.notATask = 0;
  product_->SetProfile(task);
  Start();
  ASSERT_TRUE(link_->Connected());
  notifier_.Clear();
  product_->SetProfileState(L"Scan_My_Computer", 0xA0, 0);
  EXPECT_EQ((std::vector<velda::result_t>{0}), product_->SendProfileMessage(0x1000, L"Scan_My_Computer"));
  const std::vector<NotifierCall> states = notifier_.CallsOf("TaskStateChange");
  ASSERT_EQ(1u, states.size());
  EXPECT_EQ(L"Scan_My_Computer", states[0].text);
  EXPECT_EQ(4, states[0].value1);  // stopped
}

// The completion report: first no earlier than 10 s after the first good
// check, then every 10 s, with the tick count wrapping between reports.
TEST_F(ConnectWiring, CompletionReportsComeEveryTenSecondsAcrossATickWrap) {
  // 15 s before the tick count wraps.
  Current().clock->Advance(0xFFFFFFFFu - Current().clock->TickCount() - 15000u + 1u);
  Start();
  ASSERT_TRUE(link_->Connected());
  const DWORD firstCheck = Current().clock->TickCount();
  const size_t connectReads = TreeReads();
  std::vector<DWORD> reports;  // ticks after the pass that reported, since the first check
  size_t seen = connectReads;
  DWORD before = 0;
  for (int pass = 0; pass < 50; ++pass) {
    Passes(1);
    const DWORD after = Current().clock->TickCount() - firstCheck;
    const size_t reads = TreeReads();
    ASSERT_LE(reads, seen + 1) << "two reports in one pass";
    if (reads > seen) {
      reports.push_back(after);
      if (reports.size() == 1) {
        // Reported after 10 s had passed, in the first pass past them.
        EXPECT_GE(after, 10000u);
        EXPECT_LT(before, 10000u + 1000u);
      }
    }
    seen = reads;
    before = after;
  }
  ASSERT_GE(reports.size(), 4u);
  EXPECT_LT(reports[0], 15000u);      // before the wrap
  EXPECT_GT(reports.back(), 15000u);  // and after it
  for (size_t i = 1; i < reports.size(); ++i) {
    EXPECT_GE(reports[i] - reports[i - 1], 10000u) << i;
    EXPECT_LE(reports[i] - reports[i - 1], 11200u) << i;
  }
}

TEST_F(ConnectWiring, AThrowingVersionInterfaceLeavesTheConnectWhole) {
  notifier_.SetNodarVersion(7);
  notifier_.ThrowFromVersionInfo(ZQSTDERR_OPERATION_FAILED);
  Start();
  EXPECT_TRUE(link_->Connected());
  const auto versions = ConnectorMessages(0x1000);
  ASSERT_EQ(1u, versions.size());
  EXPECT_EQ(std::string(8, '\0'), versions[0].bytes);
  EXPECT_EQ(0, notifier_.VersionInfoReferences());
  EXPECT_EQ(6u, SubscribedSources());
  Passes(1);
  EXPECT_EQ(1u, Running());
}

TEST_F(ConnectWiring, AThrowingProfileInterfaceAnswersTheDefaults) {
  Start();
  ASSERT_TRUE(link_->Connected());
  Ref<ZQPAR::Params> profile = NewParams();
  notifier_.SetProfileInfo(profile.get());
  notifier_.ThrowFromProfileInfo(ZQSTDERR_OPERATION_FAILED);
  const uint32_t kIds[] = {0x1005, 0x1007};
  const uint32_t kDefaults[] = {0, 0xFFFFFFFFu};
  for (int i = 0; i < 2; ++i) {
    uint32_t value = 0x55;
    uint32_t size = 4;
    EXPECT_EQ(1, control_->DeliverMessage(link_->Receiver(), kConnectorClass, kIds[i], &value, &size));
    EXPECT_EQ(kDefaults[i], value);
  }
  EXPECT_EQ(0, notifier_.ProfileInfoReferences());
  EXPECT_TRUE(Traced("CON\tCProductConnector::GetYvProfileInfoParam Exception occured in zqnodar call: "));
  Passes(1);
  EXPECT_TRUE(link_->Connected());
}

}  // namespace
}  // namespace qvr::test

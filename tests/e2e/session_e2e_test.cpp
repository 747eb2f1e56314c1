// One agent session through the connector's exports only, against the
// simulated product, in real time: load, init, create, start; the product
// comes up; an event and a task state change reach the agent; the agent
// writes what it writes; the product dies and comes back; stop, release,
// deinit, unload. The agent sees the exact state sequence and nothing after
// the stop; no thread of the connector is left, the trace file holds the
// session, and nothing the connector wrote by mistake stays behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "common/records/product_event.h"
#include "common/records/record_cast.h"
#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqconn_app_firewall_hook.h"
#include "sdk/agent/zqpar.h"
#include "testbed/agent/product_installation.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/simulated_agent.h"
#include "testbed/velda/control.h"
#include "tests/support/process_counts.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/test_env.h"

namespace {

using qvr::test::Catch;
using qvr::testbed::agent::NotifierCall;
using qvr::testbed::agent::ProductInstallation;
using qvr::testbed::agent::RecordingNotifier;
using qvr::testbed::agent::SimulatedAgent;

constexpr uint32_t kConnectorClass = 0xF35C70CBu;
constexpr uint32_t kPublishEvent = 0x1006;
constexpr uint32_t kProfileStateChanged = 0x1000;
constexpr uint64_t kEpoch = 6213559680000000000ull;

// The simulated framework and product the connector loaded.
velda::testbed::Control* LoadedFramework() {
  HMODULE framework = ::GetModuleHandleW(L"vdremote.dll");
  if (framework == nullptr) return nullptr;
  auto control = reinterpret_cast<velda::testbed::Control* (*)()>(
      reinterpret_cast<void*>(::GetProcAddress(framework, "VdTestControl")));
  return control != nullptr ? control() : nullptr;
}

velda::IObject* Receiver(velda::testbed::Control& framework) {
  for (const velda::testbed::ObjectInfo& info : framework.LiveObjects())
    if (info.interfaceId == 9 && info.created) return info.object;
  return nullptr;
}

// The agent's view of the application, protection and task states, in order.
std::vector<std::string> States(const std::vector<NotifierCall>& calls) {
  std::vector<std::string> states;
  for (const NotifierCall& call : calls) {
    if (call.operation == "ApplicationStateChange")
      states.push_back("app " + std::to_string(call.value1));
    else if (call.operation == "RtpStateChange")
      states.push_back("protection " + std::to_string(call.value1));
    else if (call.operation == "TaskStateChange")
      states.push_back("task " + std::to_string(call.value1));
  }
  return states;
}

// The agent's port list: one TCP port, in.
ZQPAR::Params* OnePort(long port) {
  ZQPAR::Params* element = nullptr;
  ZQPAR_CreateParams(&element);
  for (const std::pair<const wchar_t*, long>& value :
       {std::pair<const wchar_t*, long>{L"port_type", 1}, {L"port", port}, {L"direction", 1}}) {
    ZQPAR::IntValue* number = nullptr;
    ZQPAR::CreateValue(value.second, &number);
    element->AddValue(value.first, number);
    number->Release();
  }
  ZQPAR::ValuesFactory* factory = nullptr;
  ZQPAR_CreateValuesFactory(&factory);
  ZQPAR::ArrayValue* list = nullptr;
  factory->CreateArrayValue(&list);
  factory->Release();
  list->SetSize(1);
  ZQPAR::ParamsValue* item = nullptr;
  ZQPAR::CreateValue(element, &item);
  list->SetAt(0, item);
  item->Release();
  element->Release();
  ZQPAR::Params* ports = nullptr;
  ZQPAR_CreateParams(&ports);
  ports->AddValue(L"ports", list);
  list->Release();
  return ports;
}

bool Has(const std::vector<NotifierCall>& calls, const std::string& operation, int value) {
  for (const NotifierCall& call : calls)
    if (call.operation == operation && call.value1 == value) return true;
  return false;
}

// Start and stop once: Wine makes some threads of its own on first use and
// keeps them, so the thread count to come back to is taken after this.
void WarmUp() {
  ProductInstallation product(L"");
  SimulatedAgent agent;
  if (!agent.Load()) return;
  ZQCONN::Connector* root = agent.CreateConnector();
  RecordingNotifier notifier;
  if (root != nullptr) {
    Catch([&] { root->StartIntegration(&notifier); });
    root->StopIntegration();
    root->Release();
  }
  agent.Deinit();
  agent.Unload();
}

TEST(SessionE2E, AWholeAgentSessionThroughTheExports) {
  WarmUp();
  const long threadsBefore = qvr::test::ProcessThreadCount();
  wchar_t tempFolder[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, tempFolder);
  const std::wstring traceFolder = ProductInstallation::ProgramFolder() + L"\\session-trace";
  std::vector<std::wstring> traces;
  {
    ProductInstallation product(traceFolder);
    ASSERT_TRUE(product.Written());
    SimulatedAgent agent;
    ASSERT_TRUE(agent.Load()) << "LoadLibraryW failed: " << agent.LastError();
    long value = -1;
    ASSERT_TRUE(agent.Init(&value));
    long result = -1;
    ZQCONN::Connector* root = agent.CreateConnector(&result);
    ASSERT_NE(nullptr, root);
    RecordingNotifier notifier;
    ASSERT_FALSE(Catch([&] { root->StartIntegration(&notifier); }).thrown);

    // The product comes up.
    ASSERT_TRUE(notifier.WaitFor([](const std::vector<NotifierCall>& calls) {
      return Has(calls, "ApplicationStateChange", ZQCONN::APP_STATE_RUNNING);
    })) << "the agent never saw RUNNING";
    velda::testbed::Control* framework = LoadedFramework();
    ASSERT_NE(nullptr, framework);
    velda::testbed::ProductControl* simulated = framework->Product();

    // A product event, sent the way the product sends it.
    velda::IObject* receiver = Receiver(*framework);
    ASSERT_NE(nullptr, receiver);
    {
      qvr::records::BindFramework(framework->Root());
      cProductEvent event;
      event.eventId = 805;
      event.severity = 3;
      event.eventTime = kEpoch + 1767225600ull * 10000000ull;
      event.description = L"a device was plugged in";
      EXPECT_EQ(1, framework->DeliverMessage(receiver, kConnectorClass, kPublishEvent, &event,
                                             RecordPayloadSizePointer()));
      qvr::records::BindFramework(nullptr);
    }
    EXPECT_EQ(1u, notifier.CallsOf("PublishEvent").size());

    // A task state change.
    velda::testbed::ProductProfile task;
    task.name = L"Scan_My_Computer";
    task.type = L"scan";
    task.state = 0xA0;
    task.notATask = 0;
    simulated->SetProfile(task);
    EXPECT_EQ((std::vector<velda::result_t>{0}), simulated->SendProfileMessage(kProfileStateChanged, task.name));
    ASSERT_EQ(1u, notifier.CallsOf("TaskStateChange").size());
    EXPECT_EQ(4, notifier.CallsOf("TaskStateChange")[0].value1);

    // The agent's own ports, through the hub's firewall hook.
    ZQCONN::AppSynchronizer* app = nullptr;
    root->GetAppSynchronizer(&app);
    ASSERT_NE(nullptr, app);
    void* hookObject = nullptr;
    ASSERT_TRUE(app->QueryInterface("ZQCONN::AppFirewallHook", &hookObject));
    auto* hook = static_cast<ZQCONN::AppFirewallHook*>(hookObject);
    ZQPAR::Params* ports = OnePort(8081);
    EXPECT_FALSE(Catch([&] { hook->SetupFirewallRules(ports); }).thrown);
    ports->Release();
    hook->Release();
    velda::testbed::HipsControl* hips = framework->Hips();
    ASSERT_EQ(1u, hips->SettingsReceived().size());
    ASSERT_EQ(1u, hips->SettingsReceived()[0].packetRules.size());

    // The product dies: the agent sees it stopped and inactive.
    notifier.Clear();
    simulated->Kill();
    ASSERT_TRUE(notifier.WaitFor([](const std::vector<NotifierCall>& calls) {
      return Has(calls, "ApplicationStateChange", ZQCONN::APP_STATE_INACTIVE);
    })) << "the agent never saw the product go";
    EXPECT_TRUE(Has(notifier.Calls(), "RtpStateChange", ZQCONN::APP_RTP_STATE_STOPPED));

    // And comes back.
    simulated->Revive();
    ASSERT_TRUE(notifier.WaitFor([](const std::vector<NotifierCall>& calls) {
      return Has(calls, "ApplicationStateChange", ZQCONN::APP_STATE_RUNNING);
    })) << "the agent never saw the product return";
    // Protection stopped, inactive; protection as the product reports it
    // again, running.
    EXPECT_EQ((std::vector<std::string>{"protection 1", "app 0", "protection 4", "app 1"}), States(notifier.Calls()));
    simulated->RemoveProfile(task.name);
    // The product's firewall asks for the agent's rules again after its return.
    velda::testbed::AgentFirewallSettingsCopy answer{};
    EXPECT_EQ(1, hips->RequestAgentRules(&answer, 1));
    ASSERT_EQ(1u, answer.packetRules.size());
    ASSERT_FALSE(answer.packetRules[0].firstPorts.empty());
    EXPECT_EQ(8081, answer.packetRules[0].firstPorts[0].first);
    app->Release();

    // Stop, release, deinit, unload.
    EXPECT_TRUE(root->StopIntegration());
    const size_t callsAtStop = notifier.Calls().size();
    EXPECT_EQ(1, root->Release());
    agent.Deinit();
    agent.Unload();
    EXPECT_EQ(nullptr, ::GetModuleHandleW(L"QVRCon.dll")) << "the connector stayed loaded";
    EXPECT_EQ(callsAtStop, notifier.Calls().size()) << "the agent was called after the stop";
    traces = product.TraceFiles();
    ASSERT_EQ(1u, traces.size());
    const std::string content = ProductInstallation::ReadFile(traces[0]);
    for (const char* line : {"CON\t[CProductConnector::InitProductConnector]. Init done, error code = 0x00000000",
                             "Product has been connected", "CON\tCProductConnector::OnDisconnect",
                             "CON\tCProductConnector::DeinitProductConnector started."})
      EXPECT_NE(std::string::npos, content.find(line)) << line;
  }
  // No thread of the connector runs any more.
  EXPECT_TRUE(qvr::test::WaitFor([&] { return qvr::test::ProcessThreadCount() <= threadsBefore; }, 3000))
      << "a thread is left: " << qvr::test::ProcessThreadCount() << " against " << threadsBefore;
  // Nothing of the connector's is left in the temporary folder.
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW((std::wstring(tempFolder) + L"*.zqq").c_str(), &found);
  EXPECT_EQ(INVALID_HANDLE_VALUE, search) << "a container was left behind";
  if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
}

}  // namespace

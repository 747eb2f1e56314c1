// End to end: the simulated agent loads the built QVRCon.dll with
// LoadLibraryW and uses only its exports and ZQCONN interfaces.
#include <gtest/gtest.h>

#include "sdk/agent/zqconn.h"
#include "testbed/agent/product_installation.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/simulated_agent.h"
#include "testbed/agent/simulated_product_control.h"
#include "testbed/agent_sdk/control.h"
#include "testbed/velda/control.h"
#include "tests/support/sdk_test_util.h"

namespace {

using qvr::test::Catch;
using qvr::test::CountOf;
using qvr::testbed::agent::ProductInstallation;
using qvr::testbed::agent::RecordingNotifier;
using qvr::testbed::agent::SimulatedAgent;
using qvr::testbed::agent_sdk::Operation;

constexpr wchar_t kConnector[] = L"QVRCon.dll";

bool ConnectorMapped() { return ::GetModuleHandleW(kConnector) != nullptr; }

TEST(AgentEntryE2E, SessionOfLoadCreateQueryStartStopReleaseDeinit) {
  SimulatedAgent agent;
  ASSERT_TRUE(agent.Load()) << "LoadLibraryW failed: " << agent.LastError();

  long value = -1;
  EXPECT_TRUE(agent.Init(&value));
  EXPECT_EQ(0, value);

  long result = -1;
  ZQCONN::Connector* root = agent.CreateConnector(&result);
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(0, result);
  ZQCONN::Connector* again = agent.CreateConnector(&result);
  EXPECT_EQ(root, again);
  EXPECT_EQ(3, CountOf(root));
  again->Release();

  void* object = nullptr;
  EXPECT_TRUE(root->QueryInterface("ZQCONN::Connector", &object));
  EXPECT_EQ(root, object);
  root->Release();
  EXPECT_FALSE(root->QueryInterface("ZQCONN::AppSynchronizer", &object));
  EXPECT_EQ(nullptr, object);
  auto nullOut = Catch([&] { root->QueryInterface("ZQCONN::Connector", nullptr); });
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, nullOut.code);
  EXPECT_EQ("ppObject", nullOut.param);

  // No product is installed in this session: the empty product folder makes
  // the platform locator refuse to start.
  RecordingNotifier notifier;
  auto start = Catch([&] { root->StartIntegration(&notifier); });
  EXPECT_TRUE(start.thrown);
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, start.code);
  EXPECT_EQ("ZQSTD", start.module);

  ZQCONN::AppSynchronizer* app = nullptr;
  root->GetAppSynchronizer(&app);
  ASSERT_NE(nullptr, app);
  int state = -1, error = -1;
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { app->GetRtpState(state, error); }).code);
  EXPECT_EQ(-1, state);
  app->Release();

  EXPECT_TRUE(root->StopIntegration());
  EXPECT_TRUE(notifier.Calls().empty());
  EXPECT_EQ(1, root->Release());
  agent.Deinit();
  agent.Deinit();
  agent.Unload();
  EXPECT_FALSE(agent.Loaded());
  EXPECT_FALSE(ConnectorMapped()) << "after the stop nothing keeps the connector loaded";
}

TEST(AgentEntryE2E, ReloadedModuleStartsWithoutARoot) {
  qvr::testbed::agent_sdk::Control* sdk = ZqmxstdControl();
  SimulatedAgent agent;
  ASSERT_TRUE(agent.Load());
  long result = -1;
  agent.CreateConnector(&result, /*withOut=*/false);
  EXPECT_EQ(0, result);
  // The module's own reference is the only one: unloading without a Deinit
  // releases it, the root's one count going (through the agent SDK) to 0.
  sdk->Reset();
  agent.Unload();
  EXPECT_FALSE(ConnectorMapped());
  EXPECT_EQ(1u, sdk->Calls(Operation::InterlockedDecrement));
  EXPECT_EQ(0u, sdk->Calls(Operation::InterlockedIncrement));
  ASSERT_TRUE(agent.Load());
  ZQCONN::Connector* root = agent.CreateConnector(&result);
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(2, CountOf(root));
  root->Release();
  agent.Deinit();
}

// With the simulated product installed, integration starts for real, the
// trace file holds the start-up's lines, and a stop takes it all down.
TEST(AgentEntryE2E, StartsAgainstTheSimulatedProductAndTracesItsStart) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  ProductInstallation product(std::wstring(temp) + L"qvr-e2e-trace-" + std::to_wstring(::GetCurrentProcessId()));
  ASSERT_TRUE(product.Written());

  SimulatedAgent agent;
  ASSERT_TRUE(agent.Load()) << "LoadLibraryW failed: " << agent.LastError();
  long result = -1;
  ZQCONN::Connector* root = agent.CreateConnector(&result);
  ASSERT_NE(nullptr, root);
  RecordingNotifier notifier;
  auto start = Catch([&] { root->StartIntegration(&notifier); });
  EXPECT_FALSE(start.thrown) << "agent error " << start.code;
  EXPECT_TRUE(root->StopIntegration());
  EXPECT_EQ(1, root->Release());
  agent.Deinit();
  agent.Unload();

  std::vector<std::wstring> files = product.TraceFiles();
  ASSERT_EQ(1u, files.size());
  const std::string content = ProductInstallation::ReadFile(files[0]);
  for (const char* line : {"Tracer for '", "CON\tInit Platform Service Locator...", "CON\tInit threads...",
                           "CON\t[CProductConnector::InitProductConnector]. Init done, error code = 0x00000000",
                           "CON\tIntegration done.", "CON\tCProductConnector::DeinitProductConnector started."})
    EXPECT_NE(std::string::npos, content.find(line)) << line << "\n" << content;
}

// Integration started against the simulated product attaches to it: the
// agent sees the application running, a task state change the product
// reports, and the stop ends cleanly. Real time, each wait bounded.
TEST(AgentEntryE2E, ReachesRunningAndSeesATaskStateChange) {
  ProductInstallation product(L"");
  ASSERT_TRUE(product.Written());
  SimulatedAgent agent;
  ASSERT_TRUE(agent.Load());
  ZQCONN::Connector* root = agent.CreateConnector();
  ASSERT_NE(nullptr, root);
  RecordingNotifier notifier;
  ASSERT_FALSE(Catch([&] { root->StartIntegration(&notifier); }).thrown);
  EXPECT_TRUE(notifier.WaitFor([](const std::vector<qvr::testbed::agent::NotifierCall>& calls) {
    for (const auto& call : calls)
      if (call.operation == "ApplicationStateChange" && call.value1 == ZQCONN::APP_STATE_RUNNING) return true;
    return false;
  }));

  // The product the connector loaded tells its handlers that a task stopped.
  velda::testbed::Control* control = qvr::testbed::agent::LoadedSimulatedProductControl();
  ASSERT_NE(nullptr, control);
  velda::testbed::ProductControl* simulated = control->Product();
  velda::testbed::ProductProfile task;
  task.name = L"Scan_My_Computer";
  task.type = L"scan";
  task.state = 0xA0;
  task.notATask = 0;
  simulated->SetProfile(task);
  EXPECT_EQ((std::vector<velda::result_t>{0}), simulated->SendProfileMessage(0x1000, task.name));
  simulated->RemoveProfile(task.name);
  const auto states = notifier.CallsOf("TaskStateChange");
  ASSERT_EQ(1u, states.size());
  EXPECT_EQ(L"Scan_My_Computer", states[0].text);
  EXPECT_EQ(4, states[0].value1);

  EXPECT_TRUE(root->StopIntegration());
  EXPECT_EQ(1, root->Release());
  agent.Deinit();
  agent.Unload();
  EXPECT_FALSE(ConnectorMapped());
}

// The framework holds callbacks into the connector while integration is
// active, so the connector keeps itself loaded from the start until the stop
// has ended, even when the agent frees its own load first; a FreeLibrary
// after the stop then really unloads it.
TEST(AgentEntryE2E, TheConnectorStaysLoadedWhileIntegrationIsActive) {
  ProductInstallation product(L"");
  ASSERT_TRUE(product.Written());
  SimulatedAgent agent;
  ASSERT_TRUE(agent.Load());
  ZQCONN::Connector* root = agent.CreateConnector();
  ASSERT_NE(nullptr, root);
  RecordingNotifier notifier;
  EXPECT_FALSE(Catch([&] { root->StartIntegration(&notifier); }).thrown);

  agent.Unload();
  ASSERT_TRUE(ConnectorMapped()) << "an active root must keep its module loaded";
  // A load of the test's own, to go on calling in once the root lets go.
  HMODULE held = nullptr;
  ASSERT_TRUE(::GetModuleHandleExW(0, kConnector, &held));
  EXPECT_TRUE(root->StopIntegration());
  EXPECT_EQ(1, root->Release());  // the module's own reference remains
  auto deinit = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(::GetProcAddress(held, "ZQCONN_Deinit")));
  ASSERT_NE(nullptr, deinit);
  deinit();
  ::FreeLibrary(held);
  EXPECT_FALSE(ConnectorMapped()) << "the stop must give the connector's reference back";
}

}  // namespace

// End to end: the simulated agent loads the built QVRCon.dll with
// LoadLibraryW and uses only its exports and ZQCONN interfaces.
#include <gtest/gtest.h>

#include "sdk/agent/zqconn.h"
#include "tests/support/sdk_test_util.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/simulated_agent.h"

namespace {

using qvr::test::Catch;
using qvr::test::CountOf;
using qvr::testbed::agent::RecordingNotifier;
using qvr::testbed::agent::SimulatedAgent;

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
}

TEST(AgentEntryE2E, ReloadedModuleStartsWithoutARoot) {
  SimulatedAgent agent;
  ASSERT_TRUE(agent.Load());
  long result = -1;
  agent.CreateConnector(&result, /*withOut=*/false);
  EXPECT_EQ(0, result);
  // The module's own reference is the only one: unloading without a
  // Deinit releases it.
  agent.Unload();
  ASSERT_TRUE(agent.Load());
  ZQCONN::Connector* root = agent.CreateConnector(&result);
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(2, CountOf(root));
  root->Release();
  agent.Deinit();
}

}  // namespace

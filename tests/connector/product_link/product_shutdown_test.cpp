// The product link's shutdown and life: the order of shutdown as the
// simulated framework recorded it, shutdown twice and without start-up, a
// new start-up after a shutdown, a stop while the connector task waits, the
// destruction of a started link and of a started root, and many start/stop
// cycles leaving the process as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "connector/entry/connector_impl.h"
#include "connector/entry/module_entry.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/receiver.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/root_members.h"
#include "tests/connector/product_link/product_link_fixture.h"
#include "tests/support/process_counts.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

using ProductShutdown = ProductLinkTest;

TEST_F(ProductShutdown, FollowsItsOrder) {
  link_ = std::make_unique<CProductConnector>();
  ASSERT_EQ(0, link_->InitProductConnector(nullptr));
  ASSERT_TRUE(WaitFor([&] { return link_->WatchPasses() >= 1; }));
  control_->ClearCalls();
  EXPECT_TRUE(link_->DeinitProductConnector());

  // The connector's trace lines and the framework calls that show a step.
  std::vector<std::string> seen;
  size_t taskEnd = std::string::npos;
  for (const auto& call : control_->Calls()) {
    if (call.op == "func.1.5ec5256c" && call.text.rfind("CON\t", 0) == 0 &&
        call.text.find("DeinitProductConnector") != std::string::npos) {
      seen.push_back(call.text.substr(call.text.find("DeinitProductConnector") + 22));
    } else if (call.op == "pool.end") {
      // The task ends on the flag, anywhere up to the pool's close.
      taskEnd = seen.size();
    } else if (call.op == "root.28" || call.op == "sys.23" || call.op == "api.1" || call.op == "api.16" ||
               (call.op == "sys.64" && call.args.at(0) == velda::kPropServiceLocator)) {
      seen.push_back(call.op);
    }
  }
  const std::vector<std::string> expected = {
      " started.",
      ". After OnDisconnect.",
      ". UnregisterMetaInfo.",
      ". DeinitEnvironment.",
      "sys.23",  // the environment
      ". UnregisterSerializableDescriptor.",
      "root.28",
      "root.28",
      "root.28",
      "sys.64",  // the locator taken off the root
      ". Start release objects.",
      "sys.23",  // the publish-event object
      ". cThreadPoolBase::de_init.",
      "sys.23",  // the pool, which waits for its task
      ". Close_object(m_pReciever).",
      "sys.23",
      ". Close_object(m_pReg).",
      "sys.23",
      ". cVdTracer::Deinit() starts.",
      "api.1",
  };
  EXPECT_EQ(expected, seen);
  // The task ends as soon as the shutdown raised its flag, and at the latest
  // inside the pool's close, before the receiver (index 14) goes.
  EXPECT_GE(14u, taskEnd);

  // The metainfo went before the application infrastructure and its module.
  std::vector<std::string> appCalls = appCore_.control().Calls();
  auto unregister = std::find(appCalls.begin(), appCalls.end(), "MetainfoRegistry::UnregisterMetaInfo");
  auto manager = std::find(appCalls.begin(), appCalls.end(), "~ServiceManager");
  EXPECT_LT(unregister, manager);
  EXPECT_NE(appCalls.end(), manager);
  EXPECT_EQ(0, service_.control().LiveObjects());
  EXPECT_EQ(link_.get(), g_pProduct);  // only the destructor clears it
}

TEST_F(ProductShutdown, TwiceAndWithoutStartUpDoNoHarm) {
  const LinkFootprint before = Footprint();
  link_ = std::make_unique<CProductConnector>();
  EXPECT_TRUE(link_->DeinitProductConnector());
  EXPECT_TRUE(link_->DeinitProductConnector());
  EXPECT_EQ(before, Footprint());
  ASSERT_EQ(0, link_->InitProductConnector(nullptr));
  EXPECT_TRUE(link_->DeinitProductConnector());
  EXPECT_TRUE(link_->DeinitProductConnector());
  EXPECT_EQ(before, Footprint());
  EXPECT_EQ(0u, control_->HeapMisuses());
}

TEST_F(ProductShutdown, AStartUpAfterAShutdownBuildsANewLocatorAndRegistersAgain) {
  link_ = std::make_unique<CProductConnector>();
  control_->ClearCalls();
  ASSERT_EQ(0, link_->InitProductConnector(nullptr));
  link_->DeinitProductConnector();
  ASSERT_EQ(0, link_->InitProductConnector(nullptr));
  EXPECT_EQ(6u, control_->CallCount("root.27"));
  std::vector<std::string> calls = service_.control().Calls();
  EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "rukGetObjectFactory 0xd7f83506"));
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "~ServiceA"));
  std::vector<std::string> appCalls = appCore_.control().Calls();
  EXPECT_EQ(2, std::count(appCalls.begin(), appCalls.end(), "CreateServiceManager"));
  EXPECT_EQ(std::vector<const void*>{ConnectorMetaInfo()}, appCore_.control().RegisteredMetaInfo());
  EXPECT_NE(nullptr, link_->LocatorHost());
}

// A stop while the connector task waits in its pause ends the pause at once
// and the task has ended before the framework is de-initialised.
TEST_F(ProductShutdown, StopDuringAWatchPassEndsTheTaskBeforeTheFrameworkGoes) {
  link_ = std::make_unique<CProductConnector>();
  ASSERT_EQ(0, link_->InitProductConnector(nullptr));
  ASSERT_TRUE(Current().clock->WaitForSleepers(1));  // the task is in its pause
  control_->ClearCalls();
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    link_->DeinitProductConnector();
    stopped = true;
  });
  const bool ended = WaitFor([&] { return stopped.load(); }, 10000);
  if (!ended) Current().clock->ReleaseSleepers();  // unblock, then fail
  stopper.join();
  ASSERT_TRUE(ended) << "the stop did not come back";
  const size_t taskEnd = IndexOf("pool.end");
  ASSERT_NE(std::string::npos, taskEnd);
  EXPECT_LT(taskEnd, IndexOf("api.1"));
}

TEST_F(ProductShutdown, DestroyingAStartedLinkShutsItDownFirst) {
  const LinkFootprint before = Footprint();
  link_ = std::make_unique<CProductConnector>();
  ASSERT_EQ(0, link_->InitProductConnector(nullptr));
  link_.reset();
  EXPECT_EQ(nullptr, g_pProduct);
  EXPECT_EQ(nullptr, g_pProductServices);
  EXPECT_EQ(before, Footprint());
  EXPECT_EQ(1u, control_->CallCount("api.1"));
}

TEST_F(ProductShutdown, TheReceiverHandsAMessageToTheLinkOnAFrameworkThread) {
  link_ = std::make_unique<CProductConnector>();
  ASSERT_EQ(0, link_->InitProductConnector(nullptr));
  uint32_t size = 0;
  EXPECT_EQ(0, control_->DeliverMessage(link_->Receiver(), 0x7B783EBF, 1, nullptr, &size));

  // A receiver without its link's context has no one to hand it to.
  velda::IObject* bare = nullptr;
  ASSERT_EQ(0, velda::System(control_->Root())->ObjectCreate(&bare, velda::kIidReceiver, 0, 0));
  velda::ReceiveProcedure procedure = &ProductMessageReceiver;
  velda::System(bare)->PropertySetPtr(velda::kPropReceiverProcedure, reinterpret_cast<void*>(procedure));
  EXPECT_EQ(velda::kErrObjectNotFound, control_->DeliverMessage(bare, 0x7B783EBF, 1, nullptr, &size));
  velda::System(bare)->ObjectClose();
}

class RootLifecycle : public ProductLinkTest {
 protected:
  void TearDown() override {
    ZQCONN_Deinit();
    ProductLinkTest::TearDown();
  }
  ZQCONN::Connector* CreateRoot() {
    ZQCONN::Connector* root = nullptr;
    long result = -1;
    ZQCONN_CreateConnector(nullptr, nullptr, &root, &result);
    return root;
  }
};

TEST_F(RootLifecycle, AStartedRootHandsTheLinkToItsFiveMembers) {
  ZQCONN::Connector* root = CreateRoot();
  ASSERT_NE(nullptr, root);
  qvr::testbed::agent::RecordingNotifier notifier;
  EXPECT_FALSE(Catch([&] { root->StartIntegration(&notifier); }).thrown);
  CConnectorImpl* impl = g_pConnector.Get();
  CProductConnector* product = &impl->Product();
  {
    qvr::testbed::agent::RootMembers members(root);
    EXPECT_EQ(product, static_cast<CProductSettingsSynchronizerImpl*>(members.productSettings)->m_pConnector);
    EXPECT_EQ(product, static_cast<CPolicySettingsSynchronizerImpl*>(members.policySettings)->m_pConnector);
    EXPECT_EQ(product, static_cast<CTaskSettingsSynchronizerImpl*>(members.taskSettings)->m_pConnector);
    EXPECT_EQ(product, static_cast<CTasksSynchronizerImpl*>(members.tasks)->m_pConnector);
    EXPECT_EQ(product, static_cast<CAppSynchronizerImpl*>(members.app)->m_pConnector);
  }
  EXPECT_TRUE(root->StopIntegration());
  EXPECT_EQ(0u, control_->PoolTasks().size());
  root->Release();
}

// A started root holds a reference on its module until its stop has ended;
// a start over a started root stops it first and then starts anew.
TEST_F(RootLifecycle, AStartOverAStartedRootStopsItFirst) {
  ZQCONN::Connector* root = CreateRoot();
  CConnectorImpl* impl = g_pConnector.Get();
  qvr::testbed::agent::RecordingNotifier notifier;
  EXPECT_FALSE(Catch([&] { root->StartIntegration(&notifier); }).thrown);
  EXPECT_TRUE(impl->HoldsModule());
  control_->ClearTraceLines();
  EXPECT_FALSE(Catch([&] { root->StartIntegration(&notifier); }).thrown);
  std::vector<std::string> lines = ConnectorLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("400 CON\tStopping integration...", lines.front());
  EXPECT_EQ("400 CON\tIntegration done.", lines.back());
  EXPECT_EQ(1u, control_->PoolTasks().size());
  EXPECT_TRUE(impl->HoldsModule());
  EXPECT_TRUE(root->StopIntegration());
  EXPECT_FALSE(impl->HoldsModule());
  root->Release();
}

// The release of the last reference of a started root runs the shutdown
// before anything is destroyed.
TEST_F(RootLifecycle, LastReleaseOfAStartedRootShutsDownFirst) {
  const LinkFootprint before = Footprint();
  ZQCONN::Connector* root = CreateRoot();
  qvr::testbed::agent::RecordingNotifier notifier;
  EXPECT_FALSE(Catch([&] { root->StartIntegration(&notifier); }).thrown);
  ASSERT_TRUE(g_pConnector.Get()->IntegrationActive());
  ZQCONN::TasksSynchronizer* tasks = nullptr;
  root->GetTasksSynchronizer(&tasks);
  auto* member = static_cast<CTasksSynchronizerImpl*>(tasks);
  control_->ClearTraceLines();
  ZQCONN_Deinit();
  EXPECT_EQ(0, root->Release());
  EXPECT_EQ(nullptr, member->m_pConnector);
  std::vector<std::string> lines = ConnectorLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("400 CON\tStopping integration...", lines.front());
  EXPECT_EQ(before, Footprint());
  EXPECT_EQ(0, tasks->Release());
}

// At module unload the module's reference goes, unless the root is still
// active: then nothing is shut down or released.
TEST_F(RootLifecycle, ModuleUnloadLeavesAnActiveRootAlone) {
  for (bool active : {false, true}) {
    ZQCONN::Connector* root = CreateRoot();
    qvr::testbed::agent::RecordingNotifier notifier;
    if (active) EXPECT_FALSE(Catch([&] { root->StartIntegration(&notifier); }).thrown);
    CConnectorImpl* impl = g_pConnector.Exchange(nullptr);
    {
      ConnectorModulePointer unloading;
      unloading.Exchange(impl);
    }
    EXPECT_EQ(active ? 2 : 1, CountOf(root)) << "active " << active;
    EXPECT_EQ(active, impl->IntegrationActive());
    if (active) {
      root->StopIntegration();
      root->Release();
    }
    EXPECT_EQ(0, root->Release());
  }
}

}  // namespace
}  // namespace qvr::test

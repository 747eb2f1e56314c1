// RemoteObjectProxy: its name block on the root heap and its proxy.
#include "connector/framework/remote_object_proxy.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testbed/velda/control.h"

namespace {

// Loads the framework before each test, so the root heap exists when a proxy copies its name.
// loader_ is a fixture member and outlives the locals of the test body, so each proxy releases its
// block and its proxy while the framework is still up.
class RemoteObjectProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = VdTestControl();
    ASSERT_EQ(velda::kOk, loader_.Load(::GetModuleHandleW(nullptr), 0x110001, 0));
  }
  velda::testbed::Control* control_ = nullptr;
  CVeldaLoader loader_{nullptr};
};

// SetUp has already bound the global root through loader_, yet SetName fails here: it goes by the
// root of the loader it was given. No call of sys.52 means that it gives up before allocating.
TEST_F(RemoteObjectProxyTest, SetNameWithoutRootFails) {
  CVeldaLoader noRoot(nullptr);
  RemoteObjectProxy proxy(&noRoot);
  EXPECT_FALSE(proxy.SetName("TaskManager"));
  EXPECT_EQ(nullptr, proxy.m_pName);
  EXPECT_EQ(0u, control_->CallCount("sys.52"));
}

TEST_F(RemoteObjectProxyTest, SetNameCopiesTheNameIntoARootHeapBlock) {
  RemoteObjectProxy proxy(&loader_);
  ASSERT_TRUE(proxy.SetName("TaskManager"));
  ASSERT_NE(nullptr, proxy.m_pName);
  EXPECT_STREQ("TaskManager", proxy.m_pName);
  EXPECT_EQ(1u, control_->LiveHeapBlocks());
  bool found = false;
  // "TaskManager" has 11 characters and the terminator makes 12, the one argument expected. The
  // object must be the root itself.
  for (auto& call : control_->Calls())
    if (call.op == "sys.52") found = call.object == control_->Root() && call.args == std::vector<uint32_t>{12};
  EXPECT_TRUE(found) << "12 bytes from the root heap";
  EXPECT_EQ(velda::kOk, proxy.Release());
  EXPECT_EQ(nullptr, proxy.m_pName);
  EXPECT_EQ(0u, control_->LiveHeapBlocks());
}

TEST_F(RemoteObjectProxyTest, SetNameFailsWhenTheHeapFails) {
  RemoteObjectProxy proxy(&loader_);
  control_->Fail("sys.52", velda::kErrOutOfMemory);
  EXPECT_FALSE(proxy.SetName("TaskManager"));
  EXPECT_EQ(nullptr, proxy.m_pName);
}

TEST_F(RemoteObjectProxyTest, SettingANameAgainFreesTheFirstBlock) {
  RemoteObjectProxy proxy(&loader_);
  ASSERT_TRUE(proxy.SetName("First"));
  // The second name replaces the pointer to the first block, so that block has to be freed by
  // SetName. One live block instead of two shows that it was.
  ASSERT_TRUE(proxy.SetName("TaskManager"));
  EXPECT_STREQ("TaskManager", proxy.m_pName);
  EXPECT_EQ(1u, control_->LiveHeapBlocks());
}

TEST_F(RemoteObjectProxyTest, ReleaseFreesTheNameAndReleasesTheProxy) {
  control_->AddNamedObject("TaskManager");
  RemoteObjectProxy proxy(&loader_);
  ASSERT_TRUE(proxy.SetName("TaskManager"));
  ASSERT_EQ(velda::kOk, loader_.m_api.GetObjectProxy(velda::kAnyProcess, proxy.m_pName, &proxy.m_pProxy));
  // Release clears m_pProxy, so the pointer is kept here to compare with the object that api.16
  // received.
  velda::IObject* held = proxy.m_pProxy;
  ASSERT_EQ(1u, control_->LiveProxies());

  EXPECT_EQ(velda::kOk, proxy.Release());
  EXPECT_EQ(nullptr, proxy.m_pName);
  EXPECT_EQ(nullptr, proxy.m_pProxy);
  EXPECT_EQ(0u, control_->LiveProxies());
  EXPECT_EQ(0u, control_->LiveHeapBlocks());
  std::vector<velda::testbed::CallRecord> releases;
  for (auto& call : control_->Calls())
    if (call.op == "api.16") releases.push_back(call);
  ASSERT_EQ(1u, releases.size());
  EXPECT_EQ(held, releases[0].object);
  // Nothing left to release.
  EXPECT_EQ(velda::kOk, proxy.Release());
  EXPECT_EQ(1u, control_->CallCount("api.16"));
}

TEST_F(RemoteObjectProxyTest, ReleaseReturnsTheFailureOfEntry16AndForgetsTheProxy) {
  control_->AddNamedObject("TaskManager");
  RemoteObjectProxy proxy(&loader_);
  ASSERT_EQ(velda::kOk, loader_.m_api.GetObjectProxy(velda::kAnyProcess, "TaskManager", &proxy.m_pProxy));
  velda::IObject* held = proxy.m_pProxy;
  control_->Fail("api.16", velda::Code(0x80000063u));
  EXPECT_EQ(velda::Code(0x80000063u), proxy.Release());
  EXPECT_EQ(nullptr, proxy.m_pProxy);
  // The framework still holds it: give it back for the leak check.
  EXPECT_EQ(velda::kOk, loader_.m_api.ReleaseObjectProxy(held));
}

TEST_F(RemoteObjectProxyTest, DestructionReleases) {
  {
    // The inner scope runs the destructor before the heap is counted.
    RemoteObjectProxy proxy(&loader_);
    ASSERT_TRUE(proxy.SetName("TaskManager"));
  }
  EXPECT_EQ(0u, control_->LiveHeapBlocks());
}

}  // namespace

// The remote library's API table, its further exports and the product stub.
#include <gtest/gtest.h>

#include "ruk/interfaces.h"
#include "sdk/velda/api.h"
#include "testbed/velda/control.h"

// These exports are declared by hand. C linkage carries no parameter types, so the linker would
// not notice a signature that differs from the library's; keep them in step with it.
extern "C" velda::result_t VDGetAPI(velda::Api* api);
extern "C" velda::result_t VDGetObjectProxy(int32_t processId, const char* name, velda::IObject** out);
extern "C" velda::result_t VDReleaseObjectProxy(velda::IObject* proxy);
extern "C" velda::result_t VDGetRemoteServiceLocator(velda::IObject* proxy, ruk::IServiceLocator** out);

namespace {

class RemoteApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = VdTestControl();
    // A failed assertion in SetUp makes gtest skip the test body, so no test calls through an
    // unfilled table.
    ASSERT_EQ(velda::kOk, VDGetAPI(&api_));
  }
  velda::testbed::Control* control_ = nullptr;
  velda::Api api_{};
};

TEST_F(RemoteApiTest, TheTableHoldsTheEntriesCallersUse) {
  EXPECT_NE(nullptr, api_.Init);
  EXPECT_NE(nullptr, api_.Deinit);
  EXPECT_NE(nullptr, api_.GetRoot);
  EXPECT_NE(nullptr, api_.RunProductProgram);
  EXPECT_NE(nullptr, api_.GetObjectProxy);
  EXPECT_NE(nullptr, api_.ReleaseObjectProxy);
  EXPECT_NE(nullptr, api_.IsObjectProxyAlive);
  velda::IRoot* root = nullptr;
  EXPECT_EQ(velda::kOk, api_.GetRoot(&root));
  // The table and the control hand out the same root, so what a test sets through one is seen
  // through the other.
  EXPECT_EQ(control_->Root(), root);
}

TEST_F(RemoteApiTest, ProxiesOfNamedObjectsLiveUntilReleasedAndDieWithTheProduct) {
  velda::IObject* proxy = nullptr;
  // The name is unknown until AddNamedObject registers it, and the failed lookup must leave the
  // pointer null.
  EXPECT_EQ(velda::kErrNotFound, api_.GetObjectProxy(velda::kAnyProcess, "Plain", &proxy));
  EXPECT_EQ(nullptr, proxy);
  control_->AddNamedObject("Plain");
  ASSERT_EQ(velda::kOk, api_.GetObjectProxy(velda::kAnyProcess, "Plain", &proxy));
  EXPECT_EQ(velda::kOk, api_.IsObjectProxyAlive(proxy));
  // A killed proxy still has to be released. Until then the alive check fails in some way; after
  // the release it reports an invalid argument, because the pointer no longer names a proxy.
  control_->KillProxies();
  EXPECT_TRUE(velda::Failed(api_.IsObjectProxyAlive(proxy)));
  EXPECT_EQ(velda::kOk, api_.ReleaseObjectProxy(proxy));
  EXPECT_EQ(velda::kErrInvalidArgument, api_.IsObjectProxyAlive(proxy));
  EXPECT_EQ(0u, control_->LiveProxies());

  // "Plain" is still registered, so these failures come from the stopped product and not from a
  // missing name.
  control_->SetProductRunning(false);
  EXPECT_TRUE(velda::Failed(api_.GetObjectProxy(velda::kAnyProcess, "Plain", &proxy)));
  EXPECT_TRUE(velda::Failed(api_.GetObjectProxy(velda::kAnyProcess, "TaskManager", &proxy)));
}

TEST_F(RemoteApiTest, TheExportsServeProxiesLikeTheTable) {
  control_->AddNamedObject("Plain");
  velda::IObject* proxy = nullptr;
  ASSERT_EQ(velda::kOk, VDGetObjectProxy(velda::kAnyProcess, "Plain", &proxy));
  // A direct call is logged under the export's own name, which is also the name Fail takes below.
  EXPECT_EQ(1u, control_->CallCount("VDGetObjectProxy"));
  ruk::IServiceLocator* locator = nullptr;
  // Only the Task Manager's proxies lead to the product's locator.
  EXPECT_EQ(velda::kErrNotSupported, VDGetRemoteServiceLocator(proxy, &locator));
  EXPECT_EQ(nullptr, locator);
  control_->Fail("VDGetObjectProxy", velda::Code(0x80000063u));
  velda::IObject* other = nullptr;
  // The injected code must come back unchanged, with no proxy handed out.
  EXPECT_EQ(velda::Code(0x80000063u), VDGetObjectProxy(velda::kAnyProcess, "Plain", &other));
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(velda::kOk, VDReleaseObjectProxy(proxy));
  // Releasing the one good proxy brings the count to zero, so the failed call left none behind.
  EXPECT_EQ(0u, control_->LiveProxies());
}

TEST_F(RemoteApiTest, WithTheCallLogOffCallsAreNotLoggedButFaultsStillApply) {
  control_->AddNamedObject("Plain");
  control_->SetCallLogging(false);
  velda::IObject* proxy = nullptr;
  ASSERT_EQ(velda::kOk, VDGetObjectProxy(velda::kAnyProcess, "Plain", &proxy));
  // Set while logging is off, to show that faults do not depend on the log.
  control_->Fail("VDGetObjectProxy", velda::Code(0x80000063u));
  velda::IObject* other = nullptr;
  EXPECT_EQ(velda::Code(0x80000063u), VDGetObjectProxy(velda::kAnyProcess, "Plain", &other));
  // Two calls were made, one served and one failed, and neither was counted.
  EXPECT_EQ(0u, control_->CallCount("VDGetObjectProxy"));
  EXPECT_EQ(velda::kOk, VDReleaseObjectProxy(proxy));
  // A reset switches it on again, so one test's switch never hides another's calls.
  control_->Reset();
  // Registered again so that the lookup does not rely on names outlasting the reset.
  control_->AddNamedObject("Plain");
  ASSERT_EQ(velda::kOk, VDGetObjectProxy(velda::kAnyProcess, "Plain", &proxy));
  // The count is 1 and not 3: the two calls made while logging was off are not added later. The
  // call also succeeds, so the earlier fault no longer applies.
  EXPECT_EQ(1u, control_->CallCount("VDGetObjectProxy"));
  EXPECT_EQ(velda::kOk, VDReleaseObjectProxy(proxy));
}

TEST_F(RemoteApiTest, ProductProgramsAreRecorded) {
  EXPECT_EQ(velda::kOk, api_.RunProductProgram(-1, "qvr.exe", "-s", 0, 0, 0, 0));
  // The size is asserted before the first run is read, since indexing an empty list would be
  // undefined.
  auto runs = control_->ProgramRuns();
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(-1, runs[0].session);
  EXPECT_EQ("qvr.exe", runs[0].program);
  EXPECT_EQ("-s", runs[0].arguments);
  // Faults for table entries go by a name such as "api.8", here the one for RunProductProgram, and
  // the caller gets the exact code back.
  control_->Fail("api.8", velda::Code(0x80000045u));
  EXPECT_EQ(velda::Code(0x80000045u), api_.RunProductProgram(-3, "qvr.exe", "-gui", 0, 0, 0, 0));
}

}  // namespace

// The fixture of the simulated product's tests: the framework bound for
// record code, a "TaskManager" proxy taken as a caller would and given back
// at the end.
#pragma once

#include <gtest/gtest.h>

#include "sdk/product/task_manager.h"
#include "sdk/velda/api.h"
#include "testbed/velda/control.h"
#include "tests/common/framework_test_support.h"

extern "C" velda::result_t VDGetAPI(velda::Api* api);
extern "C" velda::result_t VDGetObjectProxy(int32_t processId, const char* name, velda::IObject** out);
extern "C" velda::result_t VDReleaseObjectProxy(velda::IObject* proxy);
extern "C" velda::result_t VDGetRemoteServiceLocator(velda::IObject* proxy, ruk::IServiceLocator** out);

namespace qvr::test {

class ProductTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    product_ = control_->Product();
    ASSERT_EQ(velda::kOk, VDGetObjectProxy(velda::kAnyProcess, "TaskManager", &proxy_));
    ASSERT_NE(nullptr, proxy_);
  }
  void TearDown() override {
    if (proxy_) {
      EXPECT_EQ(velda::kOk, VDReleaseObjectProxy(proxy_));
    }
    FrameworkTest::TearDown();
  }
  product::ITaskManager* Tm() { return reinterpret_cast<product::ITaskManager*>(proxy_); }
  velda::ISystem* TmSystem() { return velda::System(Tm()); }

  velda::testbed::ProductControl* product_ = nullptr;
  velda::IObject* proxy_ = nullptr;
};

}  // namespace qvr::test

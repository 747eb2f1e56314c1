// The remote service locator of the simulated product (the export
// VDGetRemoteServiceLocator on a proxy): it hands out the application start
// log (testbed/velda/product/application_start_log.h) and answers "not
// found" for every other service. Each locator is counted while alive.
#include <windows.h>

#include <string>
#include <vector>

#include "ruk/simple_object_base.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/product/application_start_log.h"
#include "testbed/velda/product/product_stub.h"

namespace velda::testbed {
namespace {

long g_liveLocators = 0;

class StartLogLocator final : public ruk::SimpleObjectBase<ruk::NoServiceStrategy, ruk::IServiceLocator> {
 public:
  StartLogLocator() {
    StateGuard guard(StateLock());
    ++g_liveLocators;
  }
  ~StartLogLocator() override {
    StateGuard guard(StateLock());
    --g_liveLocators;
  }

  ruk::result_t GetService(ruk::iid_t iid, uint32_t sid, void** out) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("locator.3", this, {iid, sid}, "", &forced)) return forced;
      if (out == nullptr) return kErrInvalidArgument;
      return GetAppStartLogService(iid, sid, out);
    });
  }
};

result_t HandOutLocator(velda::IObject*, ruk::IServiceLocator** out) {
  *out = new StartLogLocator;
  return kOk;
}

void CheckLocators(std::vector<std::string>& problems) {
  if (g_liveLocators != 0)
    problems.push_back(std::to_string(g_liveLocators) + " remote locator object(s) not released");
}

StateHooks hooks(nullptr, &CheckLocators);
const bool kProvided = (RemoteServiceLocatorProvider() = &HandOutLocator, true);

}  // namespace
}  // namespace velda::testbed

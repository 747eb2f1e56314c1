// The exports of vdremote.dll: VDGetAPI with its 32-entry table, and the
// proxy and service-locator exports of the remote library.
#include "testbed/velda/framework/remote_api.h"

#include <windows.h>

#include "common/records/framework_binding.h"
#include "sdk/velda/api.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/root.h"
#include "testbed/velda/product/installed_content.h"
#include "testbed/velda/product/product_stub.h"

namespace velda::testbed {
namespace {

// Both counters change and are read under the state lock in the entries and accessors below;
// ResetApi sets them back to zero without taking it itself.
int g_initCount = 0;
int g_deinitCount = 0;

result_t ApiInit(uint32_t flags, uint32_t parameter) {
  return Guarded([&] {
    result_t forced;
    // A true return means the call's result was forced: the count stays as it was and the
    // installed content is not loaded.
    if (EnterCall(ApiOp(0), nullptr, {flags, parameter}, "", &forced)) return forced;
    {
      // The inner scope ends the lock before the content is loaded, so this function does not hold
      // it during that work.
      StateGuard guard(StateLock());
      ++g_initCount;
    }
    // The product starts with what its installation holds.
    LoadInstalledContentOnFirstStart();
    return kOk;
  });
}

void ApiDeinit() {
  Guarded([&] {
    result_t forced;
    // This entry returns nothing, so a forced result has nowhere to go and the count moves in
    // either case.
    EnterCall(ApiOp(1), nullptr, {}, "", &forced);
    StateGuard guard(StateLock());
    ++g_deinitCount;
    return kOk;
  });
}

result_t ApiGetRoot(velda::IRoot** out) {
  return Guarded([&] {
    result_t forced;
    if (EnterCall(ApiOp(2), nullptr, {}, "", &forced)) return forced;
    if (!out) return kErrInvalidArgument;
    *out = &TheRoot();
    return kOk;
  });
}

result_t ApiRunProductProgram(int32_t session, const char* program, const char* arguments, uint32_t a4, uint32_t a5,
                              uint32_t a6, uint32_t a7) {
  return Guarded([&] { return RunProductProgram(session, program, arguments, a4, a5, a6, a7); });
}

result_t ApiGetObjectProxy(int32_t processId, const char* name, velda::IObject** out) {
  // The operation name is what tells this entry from the VDGetObjectProxy export, which runs the
  // same function with its own name.
  return Guarded([&] { return GetObjectProxy(ApiOp(14), processId, name, out); });
}

result_t ApiReleaseObjectProxy(velda::IObject* proxy) {
  return Guarded([&] { return ReleaseObjectProxy(ApiOp(16), proxy); });
}

result_t ApiIsObjectProxyAlive(velda::IObject* proxy) {
  return Guarded([&] { return IsObjectProxyAlive(proxy); });
}

velda::Api MakeApi() {
  // The empty braces value-initialise the table, so an entry not assigned below does not hold an
  // indeterminate pointer.
  velda::Api api{};
  api.Init = &ApiInit;
  api.Deinit = &ApiDeinit;
  api.GetRoot = &ApiGetRoot;
  api.RunProductProgram = &ApiRunProductProgram;
  api.GetObjectProxy = &ApiGetObjectProxy;
  api.ReleaseObjectProxy = &ApiReleaseObjectProxy;
  api.IsObjectProxyAlive = &ApiIsObjectProxyAlive;
  return api;
}

const velda::Api& TheApi() {
  // Built once, on first use, and kept at one address for the life of the module. The root's
  // property stores that address, so the table must not become a temporary.
  static const velda::Api api = MakeApi();
  return api;
}

void ResetApi() {
  g_initCount = 0;
  g_deinitCount = 0;
}
StateHooks hooks(&ResetApi, nullptr);

// A root in a process where the framework runs carries its remote API; the
// framework's own record code reaches the framework through this root.
const bool kRootReady = (TheRoot().SetRemoteApi(&TheApi()), g_root = &TheRoot(), true);

}  // namespace

int InitCount() {
  StateGuard guard(StateLock());
  return g_initCount;
}

int DeinitCount() {
  StateGuard guard(StateLock());
  return g_deinitCount;
}

}  // namespace velda::testbed

using namespace velda::testbed;

extern "C" velda::result_t VDGetAPI(velda::Api* api) {
  return Guarded([&] {
    velda::result_t forced;
    // The call is entered before the null check, so a call with a null table still passes through
    // EnterCall. On a forced result the caller's table is left untouched.
    if (EnterCall("VDGetAPI", api, {}, "", &forced)) return forced;
    if (!api) return velda::kErrInvalidArgument;
    *api = TheApi();
    return velda::kOk;
  });
}

extern "C" velda::result_t VDGetRemoteServiceLocator(velda::IObject* proxy, ruk::IServiceLocator** out) {
  return Guarded([&] { return GetRemoteServiceLocator(proxy, out); });
}

extern "C" velda::result_t VDGetObjectProxy(int32_t processId, const char* name, velda::IObject** out) {
  return Guarded([&] { return GetObjectProxy("VDGetObjectProxy", processId, name, out); });
}

extern "C" velda::result_t VDReleaseObjectProxy(velda::IObject* proxy) {
  return Guarded([&] { return ReleaseObjectProxy("VDReleaseObjectProxy", proxy); });
}

/*
 * Reaches the product's "TaskManager" object and its service locator through functions looked up
 * by name in a library that is already loaded. GetServiceLocator gets a proxy, then asks that
 * proxy for the locator, and sends both results through CheckResult, which throws on a negative
 * one. ScopedTaskManagerProxy takes the same first step but keeps the result for its owner to read
 * instead of throwing. Both give the proxy back through ProxyRelease.
 */
#include "common/remote_helpers.h"

#include <windows.h>

#include "common/records/framework_binding.h"
#include "ruk/result_text.h"
#include "ruk/text.h"
#include "sdk/velda/api.h"

namespace remote_api {
namespace {

// The place the service locator's checks report.
constexpr char kSourceFile[] = "common/remote_helpers";
constexpr int32_t kProxyCheckLine = 32;
constexpr int32_t kLocatorCheckLine = 35;
constexpr char kProductObjectName[] = "TaskManager";

void* RemoteExport(const char* name) {
  // GetModuleHandleW adds no reference to the library, so the returned address is good only while
  // something else keeps it loaded.
  HMODULE library = ::GetModuleHandleW(L"vdremote.dll");
  return library ? reinterpret_cast<void*>(::GetProcAddress(library, name)) : nullptr;
}

// Gives the proxy back on every way out of GetServiceLocator.
class ProxyRelease {
 public:
  // Holds a reference to the caller's pointer, not a copy, so a proxy written after construction
  // is still the one released.
  explicit ProxyRelease(velda::IObject*& proxy) : m_proxy(proxy) {}
  ProxyRelease(const ProxyRelease&) = delete;
  ProxyRelease& operator=(const ProxyRelease&) = delete;
  ~ProxyRelease() {
    if (!m_proxy) return;
    auto release = reinterpret_cast<VDReleaseObjectProxyFn>(RemoteExport("VDReleaseObjectProxy"));
    if (release) release(m_proxy);
  }

 private:
  velda::IObject*& m_proxy;
};

}  // namespace

VeldaException::~VeldaException() = default;

void CheckResult(const code_contracts::ResultCheck& check, const std::string& text) {
  if (check.result >= 0) return;
  throw VeldaException(check.where, text + ", error: " + ruk::text::ToStdString(ruk::ResultCodeToString(check.result)));
}

ruk::objptr_t<ruk::IServiceLocator> GetServiceLocator() {
  ruk::objptr_t<ruk::IServiceLocator> locator;
  velda::IObject* proxy = nullptr;
  // Set up before the first call, so a throw from either check below still releases the proxy.
  ProxyRelease release(proxy);

  auto getProxy = reinterpret_cast<VDGetObjectProxyFn>(RemoteExport("VDGetObjectProxy"));
  velda::result_t vldError =
      getProxy ? getProxy(velda::kAnyProcess, kProductObjectName, &proxy) : velda::kErrNotInitialized;
  // A success that hands back nothing is no proxy to ask.
  if (vldError >= 0 && proxy == nullptr) vldError = velda::kErrNotCreated;
  CheckResult({vldError, {"vldError", __PRETTY_FUNCTION__, kSourceFile, kProxyCheckLine}},
              "Failed to get TaskManager service");

  auto getLocator = reinterpret_cast<VDGetRemoteServiceLocatorFn>(RemoteExport("VDGetRemoteServiceLocator"));
  vldError = getLocator ? getLocator(proxy, locator.Ref()) : velda::kErrNotInitialized;
  if (vldError >= 0 && !locator) vldError = velda::kErrNotCreated;
  CheckResult({vldError, {"vldError", __PRETTY_FUNCTION__, kSourceFile, kLocatorCheckLine}},
              "Failed to get service locator");
  return locator;
}

ScopedTaskManagerProxy::ScopedTaskManagerProxy() {
  auto getProxy = reinterpret_cast<VDGetObjectProxyFn>(RemoteExport("VDGetObjectProxy"));
  m_result = getProxy ? getProxy(velda::kAnyProcess, kProductObjectName, &m_proxy) : velda::kErrNotInitialized;
  // A failed call may have left a value here; clearing it keeps the destructor from releasing
  // something never handed over.
  if (m_result < 0) m_proxy = nullptr;
  if (m_result >= 0 && m_proxy == nullptr) m_result = velda::kErrNotCreated;
}

// The release happens when the local holder ends at the closing brace.
ScopedTaskManagerProxy::~ScopedTaskManagerProxy() { ProxyRelease release(m_proxy); }

}  // namespace remote_api

void TraceVeldaException(const remote_api::VeldaException& exception) {
  Trace(g_root, 400, "\tVeldaException occured with description : %s", exception.message().c_str());
  Trace(g_root, 400, "\tException details are: %s", code_contracts::FormatSourceInfo(exception.where()).c_str());
}

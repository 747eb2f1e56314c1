// Calls into the product across the framework's remote library: the
// exception of a failed framework call (remote_api::VeldaException), the
// result check that throws it, the product's remote ruk service locator
// reached through the "TaskManager" proxy, and the trace of a caught
// VeldaException.
//
// The remote library's exports are looked up in the vdremote.dll this
// process has already loaded (the framework loader loads it; nothing here
// loads it). When the library or an export is missing, the step fails with
// 0x8000006B (framework not initialised), as a failed export would.
//
// Threading: any thread, once the framework is loaded.
#pragma once

#include <string>

#include "common/code_contracts.h"
#include "ruk/interfaces.h"
#include "ruk/objptr.h"
#include "sdk/velda/object.h"

namespace remote_api {

class VeldaException : public code_contracts::InvariantViolationException {
 public:
  using InvariantViolationException::InvariantViolationException;
  ~VeldaException() override;
};

// Throws VeldaException when check.result is negative: its place is
// check.where, its message `text` + ", error: " + the result's text.
void CheckResult(const code_contracts::ResultCheck& check, const std::string& text);

// The product's remote service locator, with one reference for the caller.
// Throws VeldaException when the "TaskManager" proxy or the locator cannot
// be had; the proxy is released on every path.
ruk::objptr_t<ruk::IServiceLocator> GetServiceLocator();

// A "TaskManager" proxy of its own for one piece of work, given back when
// the holder ends, so that a thread other than the connect's never shares
// the proxy the connect holds. Null (and the failed result) when the
// product gives none.
class ScopedTaskManagerProxy {
 public:
  ScopedTaskManagerProxy();
  ~ScopedTaskManagerProxy();
  ScopedTaskManagerProxy(const ScopedTaskManagerProxy&) = delete;
  ScopedTaskManagerProxy& operator=(const ScopedTaskManagerProxy&) = delete;

  velda::IObject* get() const { return m_proxy; }
  velda::result_t result() const { return m_result; }

 private:
  velda::IObject* m_proxy = nullptr;
  velda::result_t m_result = 0;
};

}  // namespace remote_api

// Traces a caught VeldaException at level 400: its description, then its place.
void TraceVeldaException(const remote_api::VeldaException& exception);

// Helpers of the application control: the product's application start log
// reached through a service locator, the exception its helpers throw with
// the trace of a caught one, and the agent's account id and kind of a
// Windows security identifier (SID) given in its standard text form.
//
// Threading: any thread. The local computer's SID, which the account kind
// compares with, is looked up once per process on first use (two threads
// asking at once share the one lookup) and kept until the module unloads; a
// failed lookup is not retried.
#pragma once

#include <cstdint>
#include <string>

#include "common/code_contracts.h"
#include "ruk/interfaces.h"
#include "ruk/objptr.h"
#include "sdk/product/application_start_log.h"

namespace app_ctrl_api {

// A failed step of the application-control helpers: the place of the
// failed check and what failed.
class AppControlException : public code_contracts::InvariantViolationException {
 public:
  using InvariantViolationException::InvariantViolationException;
  ~AppControlException() override;
};

// Throws AppControlException when check.result is negative: its place is
// check.where, its message `message`, ", error: " and the result's text.
void ThrowIfAppControlError(const code_contracts::ResultCheck& check, const std::string& message);

// The product's application start log, with one reference for the caller.
// Throws AppControlException ("Failed to get application start log, error:
// ...") when the locator does not hand it out.
ruk::objptr_t<app_ctrl::IApplicationStartLog> GetAppStartLog(ruk::IServiceLocator* locator);

}  // namespace app_ctrl_api

// Traces a caught AppControlException at level 400: its message, then its
// place.
void TraceAppControlException(const app_ctrl_api::AppControlException& exception);

namespace app_ctrl {

// Sets `kind` to 1, then converts the SID text. When it is no SID or no
// valid one: a level-300 trace, false, `accountId` untouched and `kind` 1.
// Otherwise `accountId` becomes "WIN-SID-" and the agent SDK's hexadecimal
// text of the SID's bytes, `kind` 1 when the SID lies in the local
// computer's domain and 2 otherwise, and the answer is true.
bool StringSidToAccountId(const wchar_t* sidText, std::wstring& accountId, int32_t& kind);

}  // namespace app_ctrl

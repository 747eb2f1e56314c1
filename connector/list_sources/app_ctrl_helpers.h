// Helpers of the application control: the product's application start log
// reached through a service locator, the exception its helpers throw with
// the trace of a caught one, the strict parsers of GUID and MD5 texts, and
// the agent's account id and kind of a Windows security identifier (SID).
//
// Threading: any thread. The local computer's SID, which the account kind
// compares with, is looked up once per process on first use (two threads
// asking at once share the one lookup, under a lock) and kept until the
// module unloads; a failed lookup is not retried.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// The 16 bytes of a GUID text of exactly 36 characters
// ("XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"), in the order of the text (no
// group is byte-swapped). Each byte needs exactly two hexadecimal digits and
// each group its leading '-': the first place that is not so ends the parse
// and leaves the later bytes 0 (no blanks, signs or "0x" are read). A null
// text or any other length gives 16 zero bytes.
std::array<uint8_t, 16> ParseGuid(const wchar_t* text);

// A text of exactly 32 characters: byte i from characters 2i and 2i+1 when
// both are hexadecimal digits, else 0. Any other length (or null) leaves
// `bytes` as the caller set it.
void HexText32ToBytes16(const wchar_t* text, uint8_t (&bytes)[16]);

// "WIN-SID-" and the agent SDK's hexadecimal text of the SID's bytes (only
// "WIN-SID-" when the SDK gives no text).
std::wstring SidToAccountId(PSID sid, DWORD length);

// The local computer's account SID into `sid`; empty when the computer name
// or its SID cannot be had (traced at level 300 on the first request).
void GetLocalComputerSid(std::vector<BYTE>& sid);

// Tests only: forgets the computed SID so the next request looks it up again.
void ResetLocalComputerSidForTests();

// Sets `kind` to 1, then converts the SID text. When it is no SID or no
// valid one: a level-300 trace, false, `accountId` untouched and `kind` 1.
// Otherwise `accountId` becomes "WIN-SID-" and the agent SDK's hexadecimal
// text of the SID's bytes, `kind` 1 when the SID lies in the local
// computer's domain and 2 otherwise, and the answer is true.
bool StringSidToAccountId(const wchar_t* sidText, std::wstring& accountId, int32_t& kind);

}  // namespace app_ctrl

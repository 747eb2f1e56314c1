/*
 * Turns GUID, hexadecimal and SID texts into bytes and account ids, and fetches the application
 * start log, throwing when that fails. Both text parsers rest on HexPair, which answers -1 for a
 * pair that is not hexadecimal. StringSidToAccountId converts and validates the SID before it
 * writes the id, then compares it with the computer's own SID. That SID sits in one shared state
 * filled by the first request.
 */
#include "connector/list_sources/app_ctrl_helpers.h"

#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include <cwchar>
#include <vector>

#include "common/lock.h"
#include "common/owner.h"
#include "common/records/framework_binding.h"
#include "common/sdk_text_helpers.h"
#include "ruk/result_text.h"
#include "ruk/text.h"
#include "sdk/agent/zqstd.h"
#include "sdk/velda/results.h"

namespace app_ctrl_api {
namespace {

// The place the helpers' checks report: this unit's path without its
// extension.
constexpr char kSourceUnit[] = "connector/network_lists/app_ctrl_helpers";
constexpr int kStartLogCheckLine = 32;

}  // namespace

AppControlException::~AppControlException() = default;

void ThrowIfAppControlError(const code_contracts::ResultCheck& check, const std::string& message) {
  if (check.result >= 0) return;
  throw AppControlException(check.where,
                            message + ", error: " + ruk::text::ToStdString(ruk::ResultCodeToString(check.result)));
}

ruk::objptr_t<app_ctrl::IApplicationStartLog> GetAppStartLog(ruk::IServiceLocator* locator) {
  ruk::objptr_t<app_ctrl::IApplicationStartLog> log;
  // A null locator becomes an invalid-argument result, so it is reported through the same check as
  // a failed GetService.
  const ruk::result_t res = locator != nullptr ? locator->GetService(app_ctrl::IApplicationStartLog::IID,
                                                                     app_ctrl::kSidApplicationStartLog, log.VoidRef())
                                               : ruk::result_t(velda::kErrInvalidArgument);
  ThrowIfAppControlError({res, {"res", __PRETTY_FUNCTION__, kSourceUnit, kStartLogCheckLine}},
                         "Failed to get application start log");
  return log;
}

}  // namespace app_ctrl_api

void TraceAppControlException(const app_ctrl_api::AppControlException& exception) {
  Trace(g_root, 400, "CON\tAppControlException occured with description : %s", exception.message().c_str());
  Trace(g_root, 400, "CON\tException details are: %s", code_contracts::FormatSourceInfo(exception.where()).c_str());
}

namespace app_ctrl {
namespace {

// The local computer's account SID, empty when it cannot be had.
std::vector<BYTE> LookUpLocalComputerSid() {
  std::vector<BYTE> sid;
  wchar_t name[256] = {};
  DWORD length = 256;
  if (!::GetComputerNameW(name, &length) || name[0] == L'\0') {
    Trace(g_root, 300, "CON\tapp_ctrl: Can't get local computer name.");
    return sid;
  }
  // The first lookup passes no SID buffer, so it can only report the needed size in sidSize. Its
  // return value is ignored because failing is expected there; a size still 0 afterwards marks the
  // real failure.
  DWORD sidSize = 0;
  wchar_t domain[256] = {};
  DWORD domainSize = 256;
  SID_NAME_USE use;
  ::LookupAccountNameW(name, name, nullptr, &sidSize, domain, &domainSize, &use);
  sid.resize(sidSize);
  // The sizing call may have changed domainSize, so the full capacity of the buffer is stated
  // again.
  domainSize = 256;
  if (sidSize == 0 || !::LookupAccountNameW(name, name, sid.data(), &sidSize, domain, &domainSize, &use)) {
    Trace(g_root, 300, "CON\tapp_ctrl: Can't get local computer SID.");
    sid.clear();
  }
  return sid;
}

// Computed once per process; a lock rather than a function-local static so
// the tests can make the next request look it up again.
struct LocalComputerSid {
  qvr::Lock lock;
  // True after a failed lookup as well; an empty sid then means that the SID could not be had.
  bool computed = false;
  std::vector<BYTE> sid;
};

LocalComputerSid& TheLocalComputerSid() {
  // Never deleted, so the state stays usable for a call made while static objects are being
  // destroyed.
  static auto* state = new LocalComputerSid;
  return *state;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The byte of two hexadecimal digits at `text`, or -1.
int HexPair(const wchar_t* text) {
  const int high = HexDigit(text[0]);
  // The second character is read only after a valid first one, so a terminator at text[0] is never
  // read past.
  const int low = high < 0 ? -1 : HexDigit(text[1]);
  return low < 0 ? -1 : high * 16 + low;
}

}  // namespace

std::array<uint8_t, 16> ParseGuid(const wchar_t* text) {
  std::array<uint8_t, 16> bytes{};
  // The length fits the layout exactly: 32 digits and 4 dashes make 36, so no index below can
  // leave the text or the 16 bytes.
  if (text == nullptr || std::wcslen(text) != 36) return bytes;
  // Bytes per group of "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
  const size_t kGroups[] = {4, 2, 2, 2, 6};
  size_t position = 0;
  size_t index = 0;
  for (size_t group = 0; group < 5; ++group) {
    // The dash is stepped over as it is tested, which makes the groups start at characters 0, 9,
    // 14, 19 and 24.
    if (group > 0 && text[position++] != L'-') return bytes;
    for (size_t i = 0; i < kGroups[group]; ++i, position += 2) {
      const int value = HexPair(text + position);
      if (value < 0) return bytes;
      bytes[index++] = static_cast<uint8_t>(value);
    }
  }
  return bytes;
}

void HexText32ToBytes16(const wchar_t* text, uint8_t (&bytes)[16]) {
  if (text == nullptr || std::wcslen(text) != 32) return;
  for (size_t i = 0; i < 16; ++i) {
    const int value = HexPair(text + 2 * i);
    // A bad pair costs only its own byte and the loop goes on, where ParseGuid would stop: a text
    // beginning "0Gff" gives 0 for byte 0 and 255 for byte 1.
    bytes[i] = static_cast<uint8_t>(value < 0 ? 0 : value);
  }
}

std::wstring SidToAccountId(PSID sid, DWORD length) {
  SdkWString hex(ZQSTD_MakeHexDataW(sid, length));
  return std::wstring(L"WIN-SID-") + (hex.get() != nullptr ? hex.get() : L"");
}

void GetLocalComputerSid(std::vector<BYTE>& sid) {
  LocalComputerSid& state = TheLocalComputerSid();
  qvr::LockGuard guard(state.lock);
  if (!state.computed) {
    state.sid = LookUpLocalComputerSid();
    state.computed = true;
  }
  sid = state.sid;
}

void ResetLocalComputerSidForTests() {
  LocalComputerSid& state = TheLocalComputerSid();
  qvr::LockGuard guard(state.lock);
  state.computed = false;
  state.sid.clear();
}

bool StringSidToAccountId(const wchar_t* sidText, std::wstring& accountId, int32_t& kind) {
  kind = 1;
  // ConvertStringSidToSidW hands out memory that has to go back through LocalFree, hence a holder
  // on all return paths.
  qvr::UniqueLocal<PSID> sid;
  if (sidText == nullptr || !::ConvertStringSidToSidW(sidText, sid.addressof()) || !sid) {
    Trace(g_root, 300, "CON\tapp_ctrl: Can't convert string sid to binary sid.");
    return false;
  }
  if (!::IsValidSid(sid.get())) {
    Trace(g_root, 300, "CON\tapp_ctrl: Converted sid is INVALID.");
    return false;
  }
  accountId = SidToAccountId(sid.get(), ::GetLengthSid(sid.get()));

  std::vector<BYTE> local;
  GetLocalComputerSid(local);
  BOOL equal = FALSE;
  // EqualDomainSid also fails for a SID that belongs to no domain, such as S-1-1-0, and that
  // counts as a different domain: kind 2. Without the computer's SID each valid SID gets kind 2 as
  // well.
  const bool sameDomain =
      !local.empty() && ::EqualDomainSid(const_cast<BYTE*>(local.data()), sid.get(), &equal) && equal;
  kind = sameDomain ? 1 : 2;
  return true;
}

}  // namespace app_ctrl

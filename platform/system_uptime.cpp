/*
 * Reports three durations in units of 100 nanoseconds: since start, since the last wake and since
 * logon. The first two rest on the tick count, the third on the system time, and the two scales
 * must not be mixed. The constructor looks up the optional system functions once; the queries then
 * report success in every case and use zero or a fallback where the system gives no usable answer.
 */
#include "platform/system_uptime.h"

#include <ios>

#include "common/clock.h"
#include "common/owner.h"
#include "platform/system_calls.h"
#include "ruk/object.h"
#include "ruk/result.h"
#include "ruk/service_strategy.h"
#include "ruk/trace_stream.h"

namespace qvrmain {
namespace {

// The power library is loaded and given back through the system-call seam,
// so scripted tests see both ends.
struct PowerLibraryTraits : qvr::owner_traits::Module {
  // Frees through the table in force at that moment, so the table that loaded the library should
  // still be installed when the object goes.
  static void Close(HMODULE library) noexcept { GetSystemCalls().FreePowerLibrary(library); }
};
using PowerLibrary = qvr::Owner<PowerLibraryTraits>;

constexpr int kPowerLastWakeTime = 14;
constexpr int kPowerLastSleepTime = 15;
constexpr ULONGLONG kUnitsPerMs = 10000;

// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1
// and low 5 give 4294967301.
ULONGLONG FileTimeValue(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

class SystemUptime : public system_services::ISystemUptime, public ruk::StoreServiceStrategy {
 public:
  using Interfaces = ruk::InterfaceList<system_services::ISystemUptime>;

  explicit SystemUptime(ruk::IServiceLocator* locator) : ruk::StoreServiceStrategy(locator) {
    SystemCalls& calls = GetSystemCalls();
    m_getTickCount64 = calls.FindGetTickCount64();
    m_powerLibrary.reset(calls.LoadPowerLibrary());
    if (m_powerLibrary) m_callNtPowerInformation = calls.FindCallNtPowerInformation(m_powerLibrary.get());
    // Covers a missing library and a missing function alike. It is not fatal: the failure is
    // traced and the object works on without the power times.
    if (!m_callNtPowerInformation) {
      ruk::result_t result = ruk::Win32ErrorToResult(::GetLastError());
      if (result < 0) {
        ruk::trace_stream_t trace(GetTracer(), 300);
        trace << "qvr\tInit SystemUptime failed, err: 0x" << std::hex << static_cast<int32_t>(result);
      }
    }
  }

  ruk::result_t GetUptime(uint64_t* value) override {
    *value = Now();
    return ruk::sOk;
  }

  ruk::result_t GetTimeSinceWake(uint64_t* value) override {
    // Read before the power queries, so a wake that happens in between gives wake > now and the
    // answer 0 instead of an unsigned wrap. With now 500, wake 300 and sleep 200 the answer is
    // 200; with sleep 400 it is 0. If both values stay 0, the answer equals the uptime.
    ULONGLONG now = Now();
    ULONGLONG wake = 0, sleep = 0;
    if (m_callNtPowerInformation) {
      SystemCalls& calls = GetSystemCalls();
      calls.CallNtPowerInformation(m_callNtPowerInformation, kPowerLastWakeTime, &wake, sizeof wake);
      calls.CallNtPowerInformation(m_callNtPowerInformation, kPowerLastSleepTime, &sleep, sizeof sleep);
    }
    // Wake before sleep: the machine is going to sleep, or the values do not
    // fit.
    *value = (wake < sleep || wake > now) ? 0 : now - wake;
    return ruk::sOk;
  }

  ruk::result_t GetTimeSinceLogon(uint64_t* value) override {
    // Zero stands for an unknown logon time. That, or a logon not earlier than the current time,
    // as after the clock was set back, gives 0.
    ULONGLONG logon = LogonTime();
    FILETIME nowTime;
    qvr::GetClock().SystemTimeAsFileTime(&nowTime);
    ULONGLONG now = FileTimeValue(nowTime);
    *value = (logon != 0 && logon < now) ? now - logon : 0;
    return ruk::sOk;
  }

 private:
  ULONGLONG Now() const {
    // The stored pointer only tells whether the 64-bit count exists; the value comes from the
    // clock seam. Holding it in 64 bits keeps the product whole: 500000 ms become 5000000000
    // units, too many for 32 bits.
    ULONGLONG ms = m_getTickCount64 ? qvr::GetClock().TickCount64() : qvr::GetClock().TickCount();
    return ms * kUnitsPerMs;
  }

  static ULONGLONG LogonTime() {
    SystemCalls& calls = GetSystemCalls();
    DWORD session = 0;
    if (!calls.ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return 0;
    ULONGLONG logon = SessionInfoLogonTime(calls, session);
    // The LSA search runs only when the session query gave no time.
    if (logon == 0) logon = LsaLogonTime(calls, session);
    return logon;
  }

  static ULONGLONG SessionInfoLogonTime(SystemCalls& calls, DWORD session) {
    LPWSTR buffer = nullptr;
    DWORD bytes = 0;
    if (!calls.WTSQuerySessionInformationW(session, WTSSessionInfo, &buffer, &bytes)) return 0;
    ULONGLONG logon = 0;
    // Read the record only when the answer really holds one.
    if (buffer && bytes >= sizeof(WTSINFOW))
      logon = static_cast<ULONGLONG>(reinterpret_cast<const WTSINFOW*>(buffer)->LogonTime.QuadPart);
    // Freed even when the answer was too short to be read, and only after the time was copied out.
    if (buffer) calls.WTSFreeMemory(buffer);
    return logon;
  }

  // The earliest interactive logon in the session. The session data is read
  // without a structured exception handler: g++ has none, and a fault inside
  // the LSA call is not one this code could recover from anyway.
  static ULONGLONG LsaLogonTime(SystemCalls& calls, DWORD session) {
    ULONG count = 0;
    PLUID sessions = nullptr;
    if (calls.LsaEnumerateLogonSessions(&count, &sessions) != 0) return 0;
    ULONGLONG earliest = 0;
    for (ULONG i = 0; sessions && i < count; ++i) {
      PSECURITY_LOGON_SESSION_DATA data = nullptr;
      // One unreadable logon session is skipped and the search goes on; there is no buffer to free
      // on this path.
      if (calls.LsaGetLogonSessionData(&sessions[i], &data) != 0) continue;
      if (!data) continue;
      if (data->Session == session && data->LogonType == Interactive) {
        ULONGLONG time = static_cast<ULONGLONG>(data->LogonTime.QuadPart);
        // Zero means none found yet, so the first match is taken as it is. Times 900, 700 and 800
        // end with 700.
        if (earliest == 0 || time < earliest) earliest = time;
      }
      calls.LsaFreeReturnBuffer(data);
    }
    if (sessions) calls.LsaFreeReturnBuffer(sessions);
    return earliest;
  }

  GetTickCount64Func m_getTickCount64 = nullptr;
  // Points into m_powerLibrary and is usable only while that library is held.
  CallNtPowerInformationFunc m_callNtPowerInformation = nullptr;
  PowerLibrary m_powerLibrary;
};

}  // namespace

ruk::result_t CreateSystemUptime(ruk::IServiceLocator* locator, ruk::objptr_t<system_services::ISystemUptime>& out) {
  // Drops any object the caller still held there before the new one is written.
  out.reset();
  return ruk::Object<SystemUptime, ruk::LocatorObjectFactory>::CreateInstance(locator, out.Ref());
}

}  // namespace qvrmain

/*
 * Forwards each query to Win32 and holds the pointer that decides which table GetSystemCalls
 * returns. The kernel32 functions that may be missing are looked up by name at each call, so their
 * absence becomes a null or a failure result instead of stopping the module from loading. The
 * pointer starts at the real table and is never null.
 */
#include "platform/system_calls.h"

namespace qvrmain {
namespace {

// A function of kernel32 by name, typed; null where it is missing.
template <class Func>
Func Kernel32Function(const char* name) {
  // Takes no reference on kernel32, which stays loaded as long as the process, so there is nothing
  // to free.
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  FARPROC address = kernel32 ? ::GetProcAddress(kernel32, name) : nullptr;
  return reinterpret_cast<Func>(reinterpret_cast<void*>(address));
}

class Win32SystemCalls final : public SystemCalls {
 public:
  GetTickCount64Func FindGetTickCount64() override {
    return Kernel32Function<GetTickCount64Func>("GetTickCount64");
  }
  HMODULE LoadPowerLibrary() override { return ::LoadLibraryA("PowrProf.dll"); }
  // The address is valid only until FreePowerLibrary gives the library back.
  CallNtPowerInformationFunc FindCallNtPowerInformation(HMODULE powerLibrary) override {
    FARPROC address = ::GetProcAddress(powerLibrary, "CallNtPowerInformation");
    return reinterpret_cast<CallNtPowerInformationFunc>(reinterpret_cast<void*>(address));
  }
  void FreePowerLibrary(HMODULE powerLibrary) override { ::FreeLibrary(powerLibrary); }
  LONG CallNtPowerInformation(CallNtPowerInformationFunc function, int level, PVOID output,
                              ULONG outputLength) override {
    // The input side is always empty, so only levels that need no input can be queried this way.
    return function(level, nullptr, 0, output, outputLength);
  }

  BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId) override {
    return ::ProcessIdToSessionId(processId, sessionId);
  }
  BOOL WTSQuerySessionInformationW(DWORD sessionId, WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                   DWORD* bytes) override {
    return ::WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, sessionId, infoClass, buffer,
                                         bytes);
  }
  void WTSFreeMemory(PVOID buffer) override { ::WTSFreeMemory(buffer); }
  NTSTATUS LsaEnumerateLogonSessions(PULONG count, PLUID* sessions) override {
    return ::LsaEnumerateLogonSessions(count, sessions);
  }
  NTSTATUS LsaGetLogonSessionData(PLUID session, PSECURITY_LOGON_SESSION_DATA* data) override {
    return ::LsaGetLogonSessionData(session, data);
  }
  NTSTATUS LsaFreeReturnBuffer(PVOID buffer) override { return ::LsaFreeReturnBuffer(buffer); }

  bool IsWow64Process() override {
    using Func = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto isWow64 = Kernel32Function<Func>("IsWow64Process");
    BOOL wow64 = FALSE;
    // A missing function, a failed call and a native process all give false; the checks run in
    // that order, so a null pointer is not called.
    return isWow64 && isWow64(::GetCurrentProcess(), &wow64) && wow64;
  }
  BOOL Wow64DisableWow64FsRedirection(PVOID* oldValue) override {
    using Func = BOOL(WINAPI*)(PVOID*);
    auto disable = Kernel32Function<Func>("Wow64DisableWow64FsRedirection");
    // Sets an error itself, because ThreadpoolContext::StartThreadOrThrow builds its result from
    // GetLastError after a FALSE.
    if (!disable) {
      ::SetLastError(ERROR_PROC_NOT_FOUND);
      return FALSE;
    }
    return disable(oldValue);
  }
  BOOL Wow64RevertWow64FsRedirection(PVOID oldValue) override {
    using Func = BOOL(WINAPI*)(PVOID);
    auto revert = Kernel32Function<Func>("Wow64RevertWow64FsRedirection");
    if (!revert) {
      ::SetLastError(ERROR_PROC_NOT_FOUND);
      return FALSE;
    }
    return revert(oldValue);
  }
};

Win32SystemCalls g_realCalls;
SystemCalls* g_calls = &g_realCalls;

}  // namespace

SystemCalls& RealSystemCalls() { return g_realCalls; }
SystemCalls& GetSystemCalls() { return *g_calls; }

// The table is borrowed and must outlive its installation. The real table is reported as null, so
// the return value can be passed back to restore the earlier state: installing A returns null,
// then installing B returns A, and passing A again returns B.
SystemCalls* SetSystemCalls(SystemCalls* calls) {
  SystemCalls* previous = g_calls;
  g_calls = calls ? calls : &g_realCalls;
  return previous == &g_realCalls ? nullptr : previous;
}

}  // namespace qvrmain

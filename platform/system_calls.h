// The Win32 system queries behind the platform's uptime service and its pool
// threads: power information, the session of the process, the terminal-services
// session information, the LSA logon sessions and the WOW64 file-system
// redirection.
//
// They sit behind this small seam because Wine answers several of them with
// failures or nothing (no WTS session information, no LSA logon session, no
// power levels 14 and 15, never WOW64); tests install a scripted table here to
// drive every path. Production uses the real calls. Like the clock, the seam
// is per module and not synchronised: install it before threads use it.
#pragma once

#include <windows.h>

#include <ntsecapi.h>
#include <wtsapi32.h>

namespace qvrmain {

// Signature of kernel32's GetTickCount64 and PowrProf's CallNtPowerInformation.
using GetTickCount64Func = ULONGLONG(WINAPI*)();
using CallNtPowerInformationFunc = LONG(WINAPI*)(int level, PVOID input, ULONG inputLength,
                                                 PVOID output, ULONG outputLength);

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  // GetProcAddress of "GetTickCount64" in kernel32 (null where it is missing).
  virtual GetTickCount64Func FindGetTickCount64() = 0;
  // LoadLibraryA("PowrProf.dll"), GetProcAddress of "CallNtPowerInformation",
  // FreeLibrary. Failures leave the Win32 last error set.
  virtual HMODULE LoadPowerLibrary() = 0;
  virtual CallNtPowerInformationFunc FindCallNtPowerInformation(HMODULE powerLibrary) = 0;
  virtual void FreePowerLibrary(HMODULE powerLibrary) = 0;
  // Calls the power function found above.
  virtual LONG CallNtPowerInformation(CallNtPowerInformationFunc function, int level, PVOID output,
                                      ULONG outputLength) = 0;

  virtual BOOL ProcessIdToSessionId(DWORD processId, DWORD* sessionId) = 0;
  virtual BOOL WTSQuerySessionInformationW(DWORD sessionId, WTS_INFO_CLASS infoClass,
                                           LPWSTR* buffer, DWORD* bytes) = 0;
  virtual void WTSFreeMemory(PVOID buffer) = 0;
  virtual NTSTATUS LsaEnumerateLogonSessions(PULONG count, PLUID* sessions) = 0;
  virtual NTSTATUS LsaGetLogonSessionData(PLUID session, PSECURITY_LOGON_SESSION_DATA* data) = 0;
  virtual NTSTATUS LsaFreeReturnBuffer(PVOID buffer) = 0;

  // IsWow64Process looked up in kernel32: false where it is missing or fails.
  virtual bool IsWow64Process() = 0;
  virtual BOOL Wow64DisableWow64FsRedirection(PVOID* oldValue) = 0;
  virtual BOOL Wow64RevertWow64FsRedirection(PVOID oldValue) = 0;
};

// The seam in force in this module.
SystemCalls& GetSystemCalls();
// Installs a table for this module; null restores the real calls. Returns the previous one.
SystemCalls* SetSystemCalls(SystemCalls* calls);
// The real Win32 calls.
SystemCalls& RealSystemCalls();

}  // namespace qvrmain

// A scripted qvrmain::SystemCalls for tests: plain tables of answers for the
// power, session, logon-session and WOW64 queries, every call counted, every
// buffer it hands out tracked until it is freed. Installed for one test by
// ScopedSystemCalls. Any thread may call it (the pool's threads do).
#pragma once

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "platform/system_calls.h"

namespace qvr::test {

// A session is known by its position in the script: the enumeration hands out the index as the
// LUID and the data query looks it up again, so the list must not change between the two.
struct ScriptedLogonSession {
  ULONG session;
  ULONG logonType;  // 2 is interactive
  ULONGLONG logonTime;
  NTSTATUS dataStatus = 0;  // what LsaGetLogonSessionData answers for it
};

class ScriptedSystemCalls final : public qvrmain::SystemCalls {
 public:
  // The script (set before use).
  bool hasTickCount64 = true;
  bool powerLibraryLoads = true;
  bool powerFunctionFound = true;
  DWORD powerLoadError = ERROR_MOD_NOT_FOUND;
  // Zero is success; with any other status the matching time below is not written out.
  LONG wakeStatus = 0, sleepStatus = 0;
  ULONGLONG lastWake = 0, lastSleep = 0;
  bool sessionKnown = true;
  DWORD sessionId = 1;
  bool wtsAnswers = true;
  ULONGLONG wtsLogonTime = 0;
  NTSTATUS enumerateStatus = 0;
  std::vector<ScriptedLogonSession> logonSessions;
  bool wow64 = false;
  bool disableFails = false;
  DWORD disableError = ERROR_ACCESS_DENIED;
  bool throwOnLookup = false;  // the first lookup throws std::bad_alloc

  // What happened.
  int powerCalls = 0;
  int freedPowerLibrary = 0;
  int wtsQueries = 0;
  int lsaEnumerations = 0;
  std::vector<DWORD> disabledOnThreads;
  std::vector<DWORD> revertedOnThreads;
  std::vector<PVOID> revertedValues;
  int badFrees = 0;  // frees of blocks this table never handed out

  // Buffers handed out and not yet freed.
  size_t OutstandingBuffers() {
    // Zero once each buffer has gone back through its free call, so a leak in the code under test
    // shows as a remainder.
    std::lock_guard<std::mutex> lock(mutex_);
    return buffers_.size();
  }

  qvrmain::GetTickCount64Func FindGetTickCount64() override {
    // Comes ahead of the presence check, so the throw happens whatever `hasTickCount64` says.
    if (throwOnLookup) throw std::bad_alloc();
    return hasTickCount64 ? &FakeTickCount64 : nullptr;
  }
  HMODULE LoadPowerLibrary() override {
    if (!powerLibraryLoads) {
      ::SetLastError(powerLoadError);
      return nullptr;
    }
    return kPowerLibrary;
  }
  qvrmain::CallNtPowerInformationFunc FindCallNtPowerInformation(HMODULE library) override {
    // Only the handle given out by LoadPowerLibrary is accepted; any other fails just like a
    // missing function, with the last error set.
    if (library != kPowerLibrary || !powerFunctionFound) {
      ::SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
    return &FakePowerFunction;
  }
  void FreePowerLibrary(HMODULE library) override {
    if (library == kPowerLibrary) ++freedPowerLibrary;
  }
  // The function pointer is ignored and the answer comes from the script: level 14 gives the last
  // wake time and level 15 the last sleep time, each into exactly eight bytes. Other levels and
  // lengths are refused, though still counted.
  LONG CallNtPowerInformation(qvrmain::CallNtPowerInformationFunc, int level, PVOID output,
                              ULONG outputLength) override {
    ++powerCalls;
    if (outputLength != sizeof(ULONGLONG)) return STATUS_INVALID_PARAMETER_;
    if (level == 14) {
      if (wakeStatus == 0) *static_cast<ULONGLONG*>(output) = lastWake;
      return wakeStatus;
    }
    if (level == 15) {
      if (sleepStatus == 0) *static_cast<ULONGLONG*>(output) = lastSleep;
      return sleepStatus;
    }
    return STATUS_INVALID_PARAMETER_;
  }

  BOOL ProcessIdToSessionId(DWORD processId, DWORD* session) override {
    // Answers for the running process alone, so asking about another id fails even when the
    // session is known.
    if (!sessionKnown || processId != ::GetCurrentProcessId()) return FALSE;
    *session = sessionId;
    return TRUE;
  }
  BOOL WTSQuerySessionInformationW(DWORD session, WTS_INFO_CLASS infoClass, LPWSTR* buffer,
                                   DWORD* bytes) override {
    ++wtsQueries;
    if (!wtsAnswers || session != sessionId || infoClass != WTSSessionInfo) return FALSE;
    // The block is zeroed, so the fields not set here read as 0. The caller owns it and returns it
    // through WTSFreeMemory.
    auto* info = static_cast<WTSINFOW*>(Allocate(sizeof(WTSINFOW)));
    info->SessionId = session;
    info->LogonTime.QuadPart = static_cast<LONGLONG>(wtsLogonTime);
    *buffer = reinterpret_cast<LPWSTR>(info);
    *bytes = sizeof(WTSINFOW);
    return TRUE;
  }
  void WTSFreeMemory(PVOID buffer) override { Free(buffer); }
  NTSTATUS LsaEnumerateLogonSessions(PULONG count, PLUID* sessions) override {
    ++lsaEnumerations;
    if (enumerateStatus != 0) return enumerateStatus;
    *count = static_cast<ULONG>(logonSessions.size());
    // One entry more than needed, so that an empty script still gives a real block to free: no
    // sessions allocate one LUID, three allocate four.
    auto* list = static_cast<LUID*>(Allocate(sizeof(LUID) * (logonSessions.size() + 1)));
    for (size_t i = 0; i < logonSessions.size(); ++i) {
      list[i].LowPart = static_cast<DWORD>(i);
      list[i].HighPart = 0;
    }
    *sessions = list;
    return 0;
  }
  NTSTATUS LsaGetLogonSessionData(PLUID luid, PSECURITY_LOGON_SESSION_DATA* data) override {
    if (!luid || luid->LowPart >= logonSessions.size()) return STATUS_NO_SUCH_LOGON_SESSION_;
    const ScriptedLogonSession& scripted = logonSessions[luid->LowPart];
    // A scripted failure returns before anything is allocated, leaving the caller with nothing to
    // free.
    if (scripted.dataStatus != 0) return scripted.dataStatus;
    auto* block =
        static_cast<SECURITY_LOGON_SESSION_DATA*>(Allocate(sizeof(SECURITY_LOGON_SESSION_DATA)));
    block->Size = sizeof(SECURITY_LOGON_SESSION_DATA);
    block->LogonId = *luid;
    block->Session = scripted.session;
    block->LogonType = scripted.logonType;
    block->LogonTime.QuadPart = static_cast<LONGLONG>(scripted.logonTime);
    *data = block;
    return 0;
  }
  NTSTATUS LsaFreeReturnBuffer(PVOID buffer) override {
    Free(buffer);
    return 0;
  }

  bool IsWow64Process() override { return wow64; }
  BOOL Wow64DisableWow64FsRedirection(PVOID* oldValue) override {
    // Pool threads arrive here while others may be recording too, so the lists are changed under
    // the lock. A failed disable leaves no entry.
    std::lock_guard<std::mutex> lock(mutex_);
    if (disableFails) {
      ::SetLastError(disableError);
      return FALSE;
    }
    disabledOnThreads.push_back(::GetCurrentThreadId());
    *oldValue = reinterpret_cast<PVOID>(static_cast<uintptr_t>(0x1000 + ::GetCurrentThreadId()));
    return TRUE;
  }
  // Accepts whatever value it is given and records it, leaving the comparison with the disabled
  // value to the test.
  BOOL Wow64RevertWow64FsRedirection(PVOID oldValue) override {
    std::lock_guard<std::mutex> lock(mutex_);
    revertedOnThreads.push_back(::GetCurrentThreadId());
    revertedValues.push_back(oldValue);
    return TRUE;
  }

 private:
  static constexpr NTSTATUS STATUS_INVALID_PARAMETER_ = static_cast<NTSTATUS>(0xC000000D);
  static constexpr NTSTATUS STATUS_NO_SUCH_LOGON_SESSION_ = static_cast<NTSTATUS>(0xC000005F);
  // An invented handle that is only ever compared; no library stands behind it, so it must not
  // reach a real Windows call. It is const because a reinterpret_cast cannot appear in a constexpr
  // value.
  static inline const HMODULE kPowerLibrary = reinterpret_cast<HMODULE>(0x7A000000);

  static ULONGLONG WINAPI FakeTickCount64() { return 0; }
  // Exists to give the lookup a non-null address; the scripted call above does not go through it.
  static LONG WINAPI FakePowerFunction(int, PVOID, ULONG, PVOID, ULONG) { return 0; }

  void* Allocate(size_t size) {
    void* block = ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, size);
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_.insert(block);
    return block;
  }
  void Free(void* block) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The entry is removed before the memory is freed, since the heap may hand the same address
      // out again at once. An unknown block, or one freed twice, is counted and never reaches
      // HeapFree.
      if (buffers_.erase(block) == 0) {
        ++badFrees;
        return;
      }
    }
    ::HeapFree(::GetProcessHeap(), 0, block);
  }

  std::mutex mutex_;
  std::set<void*> buffers_;
};

// Installs a scripted table for the scope of one test.
class ScopedSystemCalls {
 public:
  // Installing returns the table that was active, and the destructor puts it back, so nested
  // scopes have to end in reverse order. The table is not owned and must outlive this object.
  explicit ScopedSystemCalls(qvrmain::SystemCalls* calls)
      : previous_(qvrmain::SetSystemCalls(calls)) {}
  ~ScopedSystemCalls() { qvrmain::SetSystemCalls(previous_); }
  // A copy would restore the previous table a second time, possibly over one installed later.
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

 private:
  qvrmain::SystemCalls* previous_;
};

}  // namespace qvr::test

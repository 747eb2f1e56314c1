// What a process holds, for tests that run something many times and check
// that nothing stays behind: its handles and its threads.
//
// GetProcessHandleCount answers 0 under Wine, so handles are counted from
// the system's handle table (NtQuerySystemInformation class 16) filtered by
// the process id. Any thread.
#pragma once

#include <tlhelp32.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "common/owner.h"

namespace qvr::test {

// The handles this process holds now; -1 when the table cannot be read.
inline long ProcessHandleCount() {
  using QueryFn = LONG(WINAPI*)(ULONG infoClass, PVOID buffer, ULONG length, PULONG returned);
  static const auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  struct Entry {
    USHORT processId;
    USHORT backTraceIndex;
    UCHAR typeIndex;
    UCHAR attributes;
    USHORT value;
    PVOID object;
    ULONG access;
  };
  constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    ULONG returned = 0;
    LONG status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &returned);
    if (status == kLengthMismatch) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (status < 0) return -1;
    break;
  }
  const ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
  const auto* entries = reinterpret_cast<const Entry*>(buffer.data() + sizeof(ULONG));
  const USHORT self = static_cast<USHORT>(::GetCurrentProcessId());
  long mine = 0;
  for (ULONG i = 0; i < count; ++i)
    if (entries[i].processId == self) ++mine;
  return mine;
}

// The threads of this process now; -1 when they cannot be listed.
inline long ProcessThreadCount() {
  const qvr::UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  long count = 0;
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry))
    if (entry.th32OwnerProcessID == self) ++count;
  return count;
}

}  // namespace qvr::test

// The project's clock: every sleep, timed wait on a handle, tick count and
// read of the current time in the connector and in the testbed goes through
// it, so tests run threads and timers in stepped, simulated time.
//
// Each module holds its own current clock (this unit is linked into every
// module); the real Win32 clock is the default. Tests install one stepped
// clock into the connector and into every stand-in. SetClock is not
// synchronised with callers: install a clock before threads use it.
#pragma once

#include <windows.h>

namespace qvr {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DWORD TickCount() = 0;
  virtual ULONGLONG TickCount64() = 0;
  virtual void Sleep(DWORD ms) = 0;
  // WaitForSingleObject semantics: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
  virtual DWORD WaitForObject(HANDLE handle, DWORD ms) = 0;
  // WaitForMultipleObjects semantics (no alertable waits).
  virtual DWORD WaitForObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) = 0;
  // The current time as UTC FILETIME and as local SYSTEMTIME.
  virtual void SystemTimeAsFileTime(FILETIME* out) = 0;
  virtual void LocalTime(SYSTEMTIME* out) = 0;
};

// The clock in force in this module.
Clock& GetClock();
// Installs a clock for this module; null restores the real one. Returns the previous one.
Clock* SetClock(Clock* clock);
// The real Win32 clock.
Clock& RealClock();

}  // namespace qvr

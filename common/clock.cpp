/*
 * Forwards each clock call to its Win32 function and keeps the module's current clock in a pointer
 * that starts at the real one and is never set to null.
 */
#include "common/clock.h"

namespace qvr {
namespace {

class Win32Clock final : public Clock {
 public:
  DWORD TickCount() override { return ::GetTickCount(); }
  ULONGLONG TickCount64() override { return ::GetTickCount64(); }
  void Sleep(DWORD ms) override { ::Sleep(ms); }
  DWORD WaitForObject(HANDLE handle, DWORD ms) override { return ::WaitForSingleObject(handle, ms); }
  DWORD WaitForObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) override {
    return ::WaitForMultipleObjects(count, handles, waitAll, ms);
  }
  void SystemTimeAsFileTime(FILETIME* out) override { ::GetSystemTimeAsFileTime(out); }
  void LocalTime(SYSTEMTIME* out) override { ::GetLocalTime(out); }
};

Win32Clock g_realClock;
Clock* g_clock = &g_realClock;

}  // namespace

Clock& RealClock() { return g_realClock; }
Clock& GetClock() { return *g_clock; }

// The real clock is reported as null, so handing the result back to SetClock later restores
// whatever was in force before.
Clock* SetClock(Clock* clock) {
  Clock* previous = g_clock;
  g_clock = clock ? clock : &g_realClock;
  return previous == &g_realClock ? nullptr : previous;
}

}  // namespace qvr

/*
 * Keeps simulated time as one counter, elapsedMs_, which Advance raises and from which both the
 * tick count and the wall clock are computed. Sleeps and handle waits turn their duration into a
 * deadline on that counter and go through WaitUntil, which loops until the deadline, a release or
 * a poll result ends it. One mutex guards the shared state, and one condition variable announces
 * changes to time, releases and the number of waiting threads.
 */
#include "testbed/support/stepped_clock.h"

#include <chrono>

namespace qvr::testbed {
namespace {
// 2026-01-01 00:00:00 UTC in 100-ns units since 1601.
constexpr ULONGLONG kStartFileTime = 134116992000000000ULL;
// Real time between two looks at a handle while a stepped wait runs.
constexpr DWORD kHandlePollMs = 2;
}  // namespace

SteppedClock::SteppedClock() : ticks_(1000000), fileTimeStart_(kStartFileTime) {}

// Keeps the low 32 bits, so the value wraps to 0 after 4294967295 as GetTickCount does.
DWORD SteppedClock::TickCount() { return static_cast<DWORD>(TickCount64()); }

ULONGLONG SteppedClock::TickCount64() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ticks_ + elapsedMs_;
}

void SteppedClock::SystemTimeAsFileTime(FILETIME* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  // FILETIME counts 100-ns units, 10000 to a millisecond: Advance(1000) moves this by 10000000.
  ULONGLONG ft = fileTimeStart_ + elapsedMs_ * 10000ULL;
  out->dwLowDateTime = static_cast<DWORD>(ft);
  out->dwHighDateTime = static_cast<DWORD>(ft >> 32);
}

void SteppedClock::LocalTime(SYSTEMTIME* out) {
  FILETIME utc, local;
  SystemTimeAsFileTime(&utc);
  ::FileTimeToLocalFileTime(&utc, &local);
  ::FileTimeToSystemTime(&local, out);
}

void SteppedClock::SetSystemTime(const FILETIME& utc) {
  std::lock_guard<std::mutex> lock(mutex_);
  ULONGLONG ft = (static_cast<ULONGLONG>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
  // Elapsed time is taken off the start because SystemTimeAsFileTime adds it back; a read right
  // after this call gives exactly `utc`.
  fileTimeStart_ = ft - elapsedMs_ * 10000ULL;
}

template <class Poll>
DWORD SteppedClock::WaitUntil(ULONGLONG deadline, bool infinite, Poll poll) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Only a release after this point ends the wait; earlier ones are already in the number.
  uint64_t generation = releaseGeneration_;
  ++sleepers_;
  changed_.notify_all();
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    if (!infinite && elapsedMs_ >= deadline) break;
    if (releaseGeneration_ != generation) break;
    // The mutex is not recursive and Sleep's poll locks it again; Advance and ReleaseSleepers also
    // need it to get in.
    lock.unlock();
    DWORD r = poll();
    lock.lock();
    if (r != WAIT_TIMEOUT) { result = r; break; }
  }
  --sleepers_;
  changed_.notify_all();
  return result;
}

void SteppedClock::Sleep(DWORD ms) {
  ULONGLONG deadline;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    deadline = elapsedMs_ + ms;
  }
  bool infinite = ms == INFINITE;
  WaitUntil(deadline, infinite, [this, deadline, infinite] {
    std::unique_lock<std::mutex> lock(mutex_);
    // A notification sent between WaitUntil's unlock and this wait is missed, so the 50 ms limit
    // bounds the delay before WaitUntil looks again.
    changed_.wait_for(lock, std::chrono::milliseconds(50));
    (void)deadline;
    (void)infinite;
    return static_cast<DWORD>(WAIT_TIMEOUT);
  });
}

DWORD SteppedClock::WaitForObject(HANDLE handle, DWORD ms) {
  return WaitForObjects(1, &handle, FALSE, ms);
}

DWORD SteppedClock::WaitForObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  // A handle already signalled, or a failed wait, returns here without ever counting as a sleeper.
  DWORD first = ::WaitForMultipleObjects(count, handles, waitAll, 0);
  if (first != WAIT_TIMEOUT || ms == 0) return first;
  ULONGLONG deadline;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    deadline = elapsedMs_ + ms;
  }
  return WaitUntil(deadline, ms == INFINITE, [&] {
    return ::WaitForMultipleObjects(count, handles, waitAll, kHandlePollMs);
  });
}

void SteppedClock::Advance(DWORD ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  elapsedMs_ += ms;
  changed_.notify_all();
}

void SteppedClock::ReleaseSleepers() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++releaseGeneration_;
  changed_.notify_all();
}

bool SteppedClock::WaitForSleepers(int n, DWORD realTimeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                           [&] { return sleepers_ >= n; });
}

int SteppedClock::Sleepers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleepers_;
}

}  // namespace qvr::testbed

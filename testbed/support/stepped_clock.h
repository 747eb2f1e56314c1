// A clock whose time moves only when a test steps it.
//
// Sleepers and timed waits block until stepped time passes their deadline (a
// timed wait also returns as soon as its handle is signalled). ReleaseSleepers
// lets every sleeper that is blocked now return at once, as a pool close or a
// shutdown needs. Any thread may call any member.
//
// Typical use: install it with qvr::SetClock and the stand-ins' control
// interfaces, start the code under test, WaitForSleepers(1) until its thread
// is parked, then Advance(1000) to run one pass.
#pragma once

#include "common/clock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qvr::testbed {

class SteppedClock final : public Clock {
 public:
  // Starts at 2026-01-01 00:00:00 UTC with a tick count of 1000000.
  SteppedClock();

  DWORD TickCount() override;
  ULONGLONG TickCount64() override;
  void Sleep(DWORD ms) override;
  DWORD WaitForObject(HANDLE handle, DWORD ms) override;
  DWORD WaitForObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) override;
  void SystemTimeAsFileTime(FILETIME* out) override;
  void LocalTime(SYSTEMTIME* out) override;

  // Moves time forward and wakes the sleepers whose deadline has passed.
  void Advance(DWORD ms);
  // Sets the wall-clock time (UTC); the tick count is left alone.
  void SetSystemTime(const FILETIME& utc);
  // Lets every current sleeper and timed wait return now, as if time passed.
  void ReleaseSleepers();
  // Blocks (in real time, at most realTimeoutMs) until at least n threads
  // are sleeping or waiting on this clock. Returns whether they are.
  bool WaitForSleepers(int n, DWORD realTimeoutMs = 10000);
  int Sleepers();

 private:
  // Waits on the stepped deadline; `poll` is asked between short real waits.
  template <class Poll>
  DWORD WaitUntil(ULONGLONG deadline, bool infinite, Poll poll);

  std::mutex mutex_;
  std::condition_variable changed_;
  ULONGLONG ticks_;
  ULONGLONG fileTimeStart_;
  ULONGLONG elapsedMs_ = 0;
  uint64_t releaseGeneration_ = 0;
  int sleepers_ = 0;
};

}  // namespace qvr::testbed

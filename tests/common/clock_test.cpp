/*
 * Checks the stepped clock of the test environment, which stands in as the global clock: sleeps
 * and timed waits end when a test moves time or releases them, not when real time passes.
 */
#include "common/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/owner.h"
#include "tests/support/test_env.h"

namespace {

using qvr::test::Current;

TEST(SteppedClock, SleepReturnsOnlyOnceTimeIsStepped) {
  auto* clock = Current().clock;
  ASSERT_EQ(clock, &qvr::GetClock());
  bool woke = false;
  std::thread sleeper([&] {
    qvr::GetClock().Sleep(1000);
    woke = true;
  });
  // Time may move only after the thread is asleep; a step taken earlier would not count towards
  // its 1000 ms.
  ASSERT_TRUE(clock->WaitForSleepers(1));
  clock->Advance(999);
  EXPECT_FALSE(woke);
  clock->Advance(1);
  sleeper.join();
  EXPECT_TRUE(woke);
}

TEST(SteppedClock, TimedWaitEndsOnSignalOrOnSteppedDeadline) {
  auto* clock = Current().clock;
  // A manual-reset event stays signalled until ResetEvent, without which the second wait would
  // succeed at once instead of timing out.
  const qvr::UniqueHandle owned(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE event = owned.get();
  DWORD result = 0;
  std::thread waiter([&] { result = qvr::GetClock().WaitForObject(event, 500); });
  ASSERT_TRUE(clock->WaitForSleepers(1));
  ::SetEvent(event);
  waiter.join();
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), result);

  ::ResetEvent(event);
  std::thread timeout([&] { result = qvr::GetClock().WaitForObject(event, 500); });
  ASSERT_TRUE(clock->WaitForSleepers(1));
  clock->Advance(500);
  timeout.join();
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), result);
}

TEST(SteppedClock, ReleaseSleepersWakesEveryoneAndTicksFollowSteps) {
  auto* clock = Current().clock;
  ULONGLONG start = qvr::GetClock().TickCount64();
  std::thread a([] { qvr::GetClock().Sleep(INFINITE); });
  std::thread b([] { qvr::GetClock().Sleep(60000); });
  ASSERT_TRUE(clock->WaitForSleepers(2));
  clock->ReleaseSleepers();
  a.join();
  b.join();
  clock->Advance(250);
  // Releasing the sleepers moved no time; the ticks grew by the 250 ms step alone.
  EXPECT_EQ(start + 250, qvr::GetClock().TickCount64());
}

}  // namespace

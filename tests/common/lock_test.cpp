#include "common/lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

namespace {

TEST(Lock, KeepsOtherThreadsOutWhileHeld) {
  qvr::Lock lock;
  qvr::LockGuard guard(lock);
  bool otherGotIt = true;
  std::thread other([&] {
    otherGotIt = lock.try_lock();
    if (otherGotIt) lock.unlock();
  });
  other.join();
  EXPECT_FALSE(otherGotIt);
  guard.Unlock();
  std::thread again([&] {
    otherGotIt = lock.try_lock();
    if (otherGotIt) lock.unlock();
  });
  again.join();
  EXPECT_TRUE(otherGotIt);
}

TEST(Lock, SerialisesIncrementsFromSeveralThreads) {
  qvr::Lock lock;
  // A read, a yield and a write: without the lock, increments get lost.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        qvr::LockGuard guard(lock);
        long seen = counter;
        ::SwitchToThread();
        counter = seen + 1;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(2000, counter);
}

TEST(LockGuard, UnlockAndRelockLeaveTheLockAsTheGuardHoldsIt) {
  qvr::Lock lock;
  {
    qvr::LockGuard guard(lock);
    guard.Unlock();
    EXPECT_FALSE(guard.held());
    guard.Unlock();  // a second unlock leaves nothing it does not hold
    guard.Relock();
    EXPECT_TRUE(guard.held());
  }
  bool free = false;
  std::thread other([&] {
    free = lock.try_lock();
    if (free) lock.unlock();
  });
  other.join();
  EXPECT_TRUE(free);
}

}  // namespace

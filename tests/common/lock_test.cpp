#include "common/lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "tests/support/process_counts.h"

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

// Readers share the lock and keep a writer out; a writer keeps everyone out.
TEST(SharedLock, ReadersShareAndAWriterHoldsAlone) {
  qvr::SharedLock lock;
  auto fromAnotherThread = [&](bool exclusive) {
    bool got = false;
    std::thread other([&] {
      got = exclusive ? lock.try_lock() : lock.try_lock_shared();
      if (got) exclusive ? lock.unlock() : lock.unlock_shared();
    });
    other.join();
    return got;
  };
  {
    std::shared_lock<qvr::SharedLock> reading(lock);
    EXPECT_TRUE(fromAnotherThread(false));
    EXPECT_FALSE(fromAnotherThread(true));
  }
  {
    std::unique_lock<qvr::SharedLock> writing(lock);
    EXPECT_FALSE(fromAnotherThread(false));
    EXPECT_FALSE(fromAnotherThread(true));
  }
  EXPECT_TRUE(fromAnotherThread(true));
}

// A lock made and dropped per session gives back all it took: none stays
// among the process's handles.
TEST(SharedLock, LeavesNoHandleBehind) {
  const long before = qvr::test::ProcessHandleCount();
  ASSERT_LT(0, before);
  for (int i = 0; i < 50; ++i) {
    qvr::SharedLock lock;
    { std::unique_lock<qvr::SharedLock> writing(lock); }
    { std::shared_lock<qvr::SharedLock> reading(lock); }
  }
  EXPECT_LE(qvr::test::ProcessHandleCount(), before + 2);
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

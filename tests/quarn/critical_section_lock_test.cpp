/*
 * Checks that a thread holding a CriticalSectionLock can take it again, with a spin count of zero
 * or more, and that CriticalSectionGuard keeps other threads out.
 */
#include "quarn/critical_section_lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

namespace {

TEST(CriticalSectionLock, OneThreadMayLockRecursively) {
  for (uint32_t spin : {0u, 4000u}) {
    CriticalSectionLock lock(spin);
    lock.Lock();
    lock.Lock();
    // Each Lock needs its own Unlock; the section stays held after the first.
    lock.Unlock();
    lock.Unlock();
  }
}

TEST(CriticalSectionLock, KeepsAnotherThreadOutUntilUnlocked) {
  CriticalSectionLock lock;
  // A read, a yield and a write per increment: without mutual exclusion
  // increments get lost.
  long counter = 0;
  std::vector<std::thread> threads;
  // 4 threads with 500 rounds each make the 2000 expected below.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        CriticalSectionGuard guard(lock);
        long seen = counter;
        ::SwitchToThread();
        counter = seen + 1;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(2000, counter);
}

}  // namespace

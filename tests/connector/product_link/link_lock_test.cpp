// The product-link lock's wait, on its own: connect and disconnect wait for
// the lock asleep on the project's clock, never spinning, and end the wait
// with the lock when its holder leaves it, or without it as soon as the
// give-up event (a shutdown's wake) is signalled.
#include "connector/product_link/link_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/owner.h"
#include "tests/support/test_env.h"

namespace qvr::test {
namespace {

struct LockWaitEnd {
  const char* name;
  bool holderLeaves;  // else the give-up event is signalled
  bool taken;
};
const LockWaitEnd kLockWaitEnds[] = {
    {"HolderLeaves", true, true},
    {"ShutdownBegins", false, false},
};

TEST(LinkLockWait, SleepsOnTheClockUntilTheHolderLeavesOrAShutdownBegins) {
  for (const LockWaitEnd& c : kLockWaitEnds) {
    product_link::LinkLock lock;
    qvr::UniqueHandle giveUp(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> holding{false};
    std::atomic<bool> leave{false};
    // A mutex is left by the thread that took it.
    std::thread holder([&] {
      lock.lock();
      holding.store(true);
      WaitFor([&] { return leave.load(); });
      lock.unlock();
    });
    ASSERT_TRUE(WaitFor([&] { return holding.load(); })) << c.name;
    const int before = Current().clock->Sleepers();
    std::atomic<int> answer{-1};
    std::thread waiter([&] {
      const bool taken = lock.LockUnless(giveUp.get());
      if (taken) lock.unlock();
      answer.store(taken ? 1 : 0);
    });
    // Asleep on the clock: a wait that spins never becomes one of its sleepers.
    EXPECT_TRUE(Current().clock->WaitForSleepers(before + 1, 2000)) << c.name;
    EXPECT_EQ(-1, answer.load()) << c.name;
    if (c.holderLeaves)
      leave.store(true);
    else
      ::SetEvent(giveUp.get());
    EXPECT_TRUE(WaitFor([&] { return answer.load() != -1; })) << c.name;
    EXPECT_EQ(c.taken ? 1 : 0, answer.load()) << c.name;
    leave.store(true);
    holder.join();
    waiter.join();
  }
}

}  // namespace
}  // namespace qvr::test

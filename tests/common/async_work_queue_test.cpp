#include "common/async_work_queue.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/owner.h"
#include "tests/support/test_env.h"

namespace {

using qvr::test::WaitFor;

// What the handler saw, and the ways a test steers it.
struct Recorder {
  std::mutex mutex;
  std::vector<uint32_t> items;
  std::vector<DWORD> threads;
  AsyncWorkQueue* queue = nullptr;
  uint32_t pushFromHandlerOn = 0xFFFFFFFF;  // item that pushes item + 1
  uint32_t stopFromHandlerOn = 0xFFFFFFFF;  // item whose handler calls Stop
  uint32_t throwOn = 0xFFFFFFFF;
  uint32_t restartFromHandlerOn = 0xFFFFFFFF;  // item whose handler calls Stop, then Start
  HANDLE blockOn = nullptr;                    // the handler waits for this event
  std::atomic<bool> inHandler{false};
  std::atomic<bool> handlerDone{false};
  std::atomic<int> restartResult{-1};

  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return items.size();
  }
  std::vector<uint32_t> Items() {
    std::lock_guard<std::mutex> lock(mutex);
    return items;
  }

  static void Handle(void* context, uint32_t* item) {
    auto* self = static_cast<Recorder*>(context);
    self->inHandler = true;
    if (self->blockOn) qvr::RealClock().WaitForObject(self->blockOn, 10000);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->items.push_back(*item);
      self->threads.push_back(::GetCurrentThreadId());
    }
    if (*item == self->pushFromHandlerOn) self->queue->Push(*item + 1);
    if (*item == self->stopFromHandlerOn) self->queue->Stop();
    if (*item == self->restartFromHandlerOn) {
      self->queue->Stop();
      self->restartResult = self->queue->Start(&Recorder::Handle, self, 0) ? 1 : 0;
    }
    self->handlerDone = true;
    if (*item == self->throwOn) throw std::runtime_error("job failed");
  }
};

TEST(AsyncWorkQueue, ItemsPushedWhileIdleReachTheHandlerInOneDrainInOrder) {
  Recorder recorder;
  AsyncWorkQueue queue;
  recorder.queue = &queue;
  // Pushed before the wait exists: the one signal of the idle-to-busy
  // transition is all that drains them.
  queue.Push(1);
  queue.Push(2);
  ASSERT_TRUE(queue.Start(&Recorder::Handle, &recorder, 0));
  ASSERT_TRUE(WaitFor([&] { return recorder.Count() == 2; }));
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), recorder.Items());
  EXPECT_EQ(recorder.threads[0], recorder.threads[1]);
  queue.Stop();
}

TEST(AsyncWorkQueue, PushFromInsideTheHandlerIsHandledInTheSameDrain) {
  Recorder recorder;
  AsyncWorkQueue queue;
  recorder.queue = &queue;
  recorder.pushFromHandlerOn = 7;
  ASSERT_TRUE(queue.Start(&Recorder::Handle, &recorder, 0));
  queue.Push(7);
  ASSERT_TRUE(WaitFor([&] { return recorder.Count() == 2; }));
  EXPECT_EQ((std::vector<uint32_t>{7, 8}), recorder.Items());
  EXPECT_EQ(recorder.threads[0], recorder.threads[1]);
  // The queue went idle again: a later push starts a new drain.
  queue.Push(20);
  ASSERT_TRUE(WaitFor([&] { return recorder.Count() == 3; }));
  queue.Stop();
}

TEST(AsyncWorkQueue, NothingRunsAfterStop) {
  Recorder recorder;
  AsyncWorkQueue queue;
  recorder.queue = &queue;
  ASSERT_TRUE(queue.Start(&Recorder::Handle, &recorder, 0));
  queue.Push(1);
  ASSERT_TRUE(WaitFor([&] { return recorder.Count() == 1; }));
  queue.Stop();
  queue.Push(2);
  queue.Push(3);
  // Stop unregistered the wait; nothing can run any more, but give a wrong
  // implementation the chance to show itself.
  EXPECT_FALSE(WaitFor([&] { return recorder.Count() > 1; }, 200));
  EXPECT_EQ((std::vector<uint32_t>{1}), recorder.Items());
}

TEST(AsyncWorkQueue, StartingTwiceLeavesOneRegistration) {
  Recorder first, second;
  AsyncWorkQueue queue;
  ASSERT_TRUE(queue.Start(&Recorder::Handle, &first, 0));
  // The second registration runs its callback once only; after that only a
  // registration left over from the first Start could drain anything.
  ASSERT_TRUE(queue.Start(&Recorder::Handle, &second, WT_EXECUTEONLYONCE));
  queue.Push(1);
  ASSERT_TRUE(WaitFor([&] { return second.Count() == 1; }));
  queue.Push(2);
  EXPECT_FALSE(WaitFor([&] { return second.Count() > 1; }, 200));
  // The second Start replaced handler and context.
  EXPECT_EQ(0u, first.Count());
  EXPECT_EQ((std::vector<uint32_t>{1}), second.Items());
  queue.Stop();
}

TEST(AsyncWorkQueue, StartsAgainAfterACleanStop) {
  Recorder first, second;
  AsyncWorkQueue queue;
  ASSERT_TRUE(queue.Start(&Recorder::Handle, &first, 0));
  queue.Push(1);
  ASSERT_TRUE(WaitFor([&] { return first.Count() == 1; }));
  queue.Stop();
  queue.Push(2);  // waits for the next start
  ASSERT_TRUE(queue.Start(&Recorder::Handle, &second, 0));
  ASSERT_TRUE(WaitFor([&] { return second.Count() == 1; }));
  queue.Push(3);
  ASSERT_TRUE(WaitFor([&] { return second.Count() == 2; }));
  EXPECT_EQ((std::vector<uint32_t>{1}), first.Items());
  EXPECT_EQ((std::vector<uint32_t>{2, 3}), second.Items());
  queue.Stop();
}

TEST(AsyncWorkQueue, StartsAgainAfterAStopDuringADrain) {
  Recorder first, second;
  AsyncWorkQueue queue;
  qvr::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  first.blockOn = release.get();
  queue.Push(1);
  queue.Push(2);
  ASSERT_TRUE(queue.Start(&Recorder::Handle, &first, 0));
  ASSERT_TRUE(WaitFor([&] { return first.inHandler.load(); }));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    queue.Stop();
    stopped = true;
  });
  // Stop marks the queue stopped at once and then waits for the handler.
  EXPECT_FALSE(WaitFor([&] { return stopped.load(); }, 200));
  ::SetEvent(release.get());
  stopper.join();
  EXPECT_EQ((std::vector<uint32_t>{1}), first.Items());
  // The stop left item 2 behind and the queue marked busy; a new start
  // drains it, and the queue goes idle so that a later push wakes it again.
  ASSERT_TRUE(queue.Start(&Recorder::Handle, &second, 0));
  ASSERT_TRUE(WaitFor([&] { return second.Count() == 1; }));
  queue.Push(3);
  ASSERT_TRUE(WaitFor([&] { return second.Count() == 2; }));
  EXPECT_EQ((std::vector<uint32_t>{2, 3}), second.Items());
  queue.Stop();
}

TEST(AsyncWorkQueue, StartFromInsideTheHandlerGoesOnDrainingWithoutReregistering) {
  Recorder recorder;
  AsyncWorkQueue queue;
  recorder.queue = &queue;
  recorder.restartFromHandlerOn = 1;
  queue.Push(1);
  queue.Push(2);
  ASSERT_TRUE(queue.Start(&Recorder::Handle, &recorder, 0));
  ASSERT_TRUE(WaitFor([&] { return recorder.Count() == 2; }));
  EXPECT_EQ(1, recorder.restartResult.load());
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), recorder.Items());
  EXPECT_EQ(recorder.threads[0], recorder.threads[1]);
  queue.Push(3);
  ASSERT_TRUE(WaitFor([&] { return recorder.Count() == 3; }));
  queue.Stop();
}

// Starting again unregisters the old wait before registering anew: with a
// drain of the old registration running, Start returns only after it.
TEST(AsyncWorkQueue, StartingAgainWaitsForADrainOfTheOldRegistration) {
  Recorder first, second;
  AsyncWorkQueue queue;
  qvr::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  first.blockOn = release.get();
  ASSERT_TRUE(queue.Start(&Recorder::Handle, &first, 0));
  queue.Push(1);
  ASSERT_TRUE(WaitFor([&] { return first.inHandler.load(); }));
  std::atomic<bool> started{false};
  std::atomic<bool> drainDoneAtStartReturn{false};
  std::thread starter([&] {
    EXPECT_TRUE(queue.Start(&Recorder::Handle, &second, 0));
    drainDoneAtStartReturn = first.handlerDone.load();
    started = true;
  });
  EXPECT_FALSE(WaitFor([&] { return started.load(); }, 200));
  ::SetEvent(release.get());
  starter.join();
  EXPECT_TRUE(drainDoneAtStartReturn);
  queue.Push(2);
  ASSERT_TRUE(WaitFor([&] { return second.Count() == 1; }));
  EXPECT_EQ((std::vector<uint32_t>{1}), first.Items());
  queue.Stop();
}

TEST(AsyncWorkQueue, StopWaitsForARunningHandler) {
  Recorder recorder;
  AsyncWorkQueue queue;
  recorder.queue = &queue;
  qvr::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  recorder.blockOn = release.get();
  ASSERT_TRUE(queue.Start(&Recorder::Handle, &recorder, 0));
  queue.Push(1);
  ASSERT_TRUE(WaitFor([&] { return recorder.inHandler.load(); }));
  std::atomic<bool> stopped{false};
  std::atomic<bool> handlerDoneAtStopReturn{false};
  std::thread stopper([&] {
    queue.Stop();
    handlerDoneAtStopReturn = recorder.handlerDone.load();
    stopped = true;
  });
  EXPECT_FALSE(WaitFor([&] { return stopped.load(); }, 200));
  ::SetEvent(release.get());
  stopper.join();
  EXPECT_TRUE(handlerDoneAtStopReturn);
}

TEST(AsyncWorkQueue, StopFromInsideTheHandlerEndsTheDrainWithoutUnregisteringThere) {
  Recorder recorder;
  {
    AsyncWorkQueue queue;
    recorder.queue = &queue;
    recorder.stopFromHandlerOn = 1;
    queue.Push(1);
    queue.Push(2);
    ASSERT_TRUE(queue.Start(&Recorder::Handle, &recorder, 0));
    ASSERT_TRUE(WaitFor([&] { return recorder.handlerDone.load(); }));
    queue.Push(3);
    EXPECT_FALSE(WaitFor([&] { return recorder.Count() > 1; }, 200));
  }  // The destructor unregisters the wait from this thread.
  EXPECT_EQ((std::vector<uint32_t>{1}), recorder.Items());
}

TEST(AsyncWorkQueue, AThrowingJobDoesNotEndTheDrain) {
  Recorder recorder;
  AsyncWorkQueue queue;
  recorder.queue = &queue;
  recorder.throwOn = 1;
  queue.Push(1);
  queue.Push(2);
  ASSERT_TRUE(queue.Start(&Recorder::Handle, &recorder, 0));
  ASSERT_TRUE(WaitFor([&] { return recorder.Count() == 2; }));
  queue.Push(3);
  ASSERT_TRUE(WaitFor([&] { return recorder.Count() == 3; }));
  queue.Stop();
}

}  // namespace

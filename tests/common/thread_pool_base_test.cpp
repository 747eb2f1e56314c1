/*
 * Exercises the pool and task base classes against a test framework that logs the calls made on
 * its objects, lists the live ones and can make a chosen call fail. CountingPool and RecordingTask
 * override the hooks and note what reached them. Hooks run on pool threads while the test thread
 * polls, so what they share is atomic or held under a mutex. Time comes from the test's clock: a
 * test first waits until the expected number of threads sleep on it, and only then advances it or
 * closes the pool.
 */
#include "common/thread_pool_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "sdk/velda/thread_pool.h"
#include "testbed/velda/control.h"
#include "tests/support/test_env.h"
#include "tests/support/vtable_slot.h"

namespace {

using qvr::test::Current;
using qvr::test::WaitFor;
using velda::testbed::CallRecord;

velda::testbed::Control& Framework() { return *VdTestControl(); }
velda::ISystem* RootSystem() { return velda::System(Framework().Root()); }

// Eight lower-case digits with leading zeros and no prefix, the form in which the expected texts
// below write property ids.
std::string Hex(uint32_t value) {
  std::ostringstream out;
  out << std::hex << std::setw(8) << std::setfill('0') << value;
  return out.str();
}

// The object-system calls made on `object`, as "sys.N:propId=value" texts
// for the property slots and "sys.N" for the others.
std::vector<std::string> CallsOn(const void* object) {
  std::vector<std::string> calls;
  for (const CallRecord& call : Framework().Calls()) {
    // rfind with position 0 can match only at the start, so this is a prefix test: "sys.20"
    // passes, while "pool.3" and calls on other objects are dropped.
    if (call.object != object || call.op.rfind("sys.", 0) != 0) continue;
    std::string text = call.op;
    // The id is written in hex and the value in decimal: arguments 0x20401005 and 500 on sys.10
    // give "sys.10:20401005=500". A pointer differs from run to run, so its value could not stand
    // in a fixed expected text. A call recorded with too few arguments keeps its bare slot name.
    if ((call.op == "sys.10" || call.op == "sys.64") && call.args.size() >= 2) {
      // A pointer property shows as 1: set.
      text += ":" + Hex(call.args[0]) + "=" + std::to_string(call.op == "sys.64" ? 1u : call.args[1]);
    } else if ((call.op == "sys.6" || call.op == "sys.58") && !call.args.empty()) {
      text += ":" + Hex(call.args[0]);
    }
    calls.push_back(text);
  }
  return calls;
}

// The counter is atomic because the hook is called from the pool's event thread while the test
// reads it.
class CountingPool : public cThreadPoolBase {
 public:
  CountingPool() : cThreadPoolBase("Connector") {}
  velda::result_t OnPoolEvent() override {
    ++events;
    return velda::kOk;
  }
  std::atomic<int> events{0};
};

// A task that records its hooks and, in its body, waits until told to stop
// or sleeps one long sleep.
class RecordingTask : public cThreadTaskBase {
 public:
  // kLoopUntilDeinit ends only after OnPoolDeinit has set the stop flag; kOneLongSleep never looks
  // at that flag.
  enum class Body { kReturn, kLoopUntilDeinit, kOneLongSleep };
  explicit RecordingTask(Body body = Body::kReturn) : body_(body) {}

  void OnTaskInit() override { Note("init"); }
  void OnTaskRun() override {
    Note("run");
    // Set after the note, so a test that sees the flag also finds "run" among the hooks.
    running = true;
    if (body_ == Body::kLoopUntilDeinit) {
      while (!stop) qvr::GetClock().Sleep(1000);
    } else if (body_ == Body::kOneLongSleep) {
      qvr::GetClock().Sleep(30 * 60 * 1000);
    }
    // The last statement of the body, so true means the body ran to its end and was not cut off.
    bodyDone = true;
  }
  void OnTaskDone() override { Note("done"); }
  void OnPoolDeinit() override {
    // Noted before the flag is set: the looping body cannot leave, and "done" cannot follow, until
    // "deinit" is in the list. That makes the order init, run, deinit, done certain.
    Note("deinit");
    stop = true;
  }

  // Returns a copy made under the lock, so the caller can compare it while a pool thread still
  // appends.
  std::vector<std::string> Hooks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return hooks_;
  }

  std::atomic<bool> running{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> bodyDone{false};

 private:
  // The de-initialisation hook arrives while the body is still looping on its own thread, so two
  // threads can append to the list and the lock is needed.
  void Note(const char* hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hooks_.push_back(hook);
  }
  Body body_;
  std::mutex mutex_;
  std::vector<std::string> hooks_;
};

TEST(ThreadPoolBase, InitCreatesANamedPoolWithEventsWhenAPeriodIsGiven) {
  CountingPool pool;
  ASSERT_EQ(velda::kOk, pool.Init(RootSystem(), 1, 500, 3, 1));
  ASSERT_NE(nullptr, pool.m_pool);
  // The list is compared whole, so an added, missing or reordered call fails the test. Five of
  // these nine calls appear only because the period is 500; with period 0 the other four remain.
  // The creating call, sys.19, is absent because it is not made on the new pool.
  const std::vector<std::string> expected = {
      "sys.58:2090100e",   "sys.10:20401001=1", "sys.6:20401002",      "sys.6:20401008", "sys.64:20c01009=1",
      "sys.10:20401000=1", "sys.10:20401007=1", "sys.10:20401005=500", "sys.20",
  };
  EXPECT_EQ(expected, CallsOn(pool.m_pool));
  pool.Deinit();
  EXPECT_EQ(nullptr, pool.m_pool);
}

// The pool's own reserved slots and the object-system interface's reserved
// slots are separate: a call through one never lands in the other.
TEST(ThreadPoolBase, PoolSlotsAndObjectSystemSlotsStaySeparate) {
  CountingPool pool;
  ASSERT_EQ(velda::kOk, pool.Init(RootSystem(), 1, 0, 3, 1));
  // The log is cleared for each slot, so the list must hold exactly one call: slot 3 gives
  // "pool.3" and nothing else.
  for (int slot = 1; slot <= 8; ++slot) {
    Framework().ClearCalls();
    EXPECT_EQ(velda::kErrNotImplemented, qvr::test::CallSlot<velda::result_t>(pool.m_pool, slot)) << slot;
    std::vector<std::string> ops;
    for (const CallRecord& call : Framework().Calls())
      if (call.object == pool.m_pool) ops.push_back(call.op);
    EXPECT_EQ(std::vector<std::string>{"pool." + std::to_string(slot)}, ops) << slot;
  }
  // Both interfaces are logged under the same object pointer, so only the prefix of the call name
  // tells them apart. Slot 6 is left out because it is a working property call that Init itself
  // makes.
  for (int slot : {1, 2, 3, 5, 8}) {
    Framework().ClearCalls();
    EXPECT_EQ(velda::kErrNotImplemented, qvr::test::CallSlot<velda::result_t>(velda::System(pool.m_pool), slot))
        << slot;
    std::vector<std::string> ops;
    for (const CallRecord& call : Framework().Calls())
      if (call.object == pool.m_pool) ops.push_back(call.op);
    EXPECT_EQ(std::vector<std::string>{"sys." + std::to_string(slot)}, ops) << slot;
  }
}

// What the pool was given, read back from the pool: the name's text in the
// narrow code page, the thread count and the priority.
TEST(ThreadPoolBase, InitGivesThePoolItsNameThreadsAndPriority) {
  CountingPool pool;
  // Two threads and priority 5 are different numbers, so swapped arguments would show when they
  // are read back.
  ASSERT_EQ(velda::kOk, pool.Init(RootSystem(), 2, 0, 5, 1));
  std::vector<CallRecord> names;
  for (const CallRecord& call : Framework().Calls())
    if (call.object == pool.m_pool && call.op == "sys.58") names.push_back(call);
  // Fatal, because the lines below index the first record.
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ("Connector", names[0].text);
  ASSERT_EQ(3u, names[0].args.size());
  EXPECT_EQ(static_cast<uint32_t>(velda::kCodePageNarrow), names[0].args[2]);
  velda::ISystem* system = velda::System(pool.m_pool);
  char name[32] = {};
  uint32_t size = 0;
  ASSERT_EQ(velda::kOk,
            system->PropertyGetStr(&size, velda::kPropPoolName, name, sizeof(name), velda::kCodePageNarrow));
  EXPECT_STREQ("Connector", name);
  EXPECT_EQ(2u, system->PropertyGetDword(velda::kPropPoolThreads));
  uint32_t priority = 0;
  ASSERT_EQ(velda::kOk, system->PropertyGet(nullptr, velda::kPropPoolPriority, &priority, sizeof(priority)));
  EXPECT_EQ(5u, priority);
  pool.Deinit();
}

TEST(ThreadPoolBase, InitWithoutPeriodSetsNoCallbackContextOrEvents) {
  CountingPool pool;
  ASSERT_EQ(velda::kOk, pool.Init(RootSystem(), 1, 0, 3, 1));
  // A period of 0 leaves out the callback, its context and the event settings; only the name, the
  // thread count, one more property call and the closing sys.20 are left.
  const std::vector<std::string> expected = {"sys.58:2090100e", "sys.10:20401001=1", "sys.6:20401002", "sys.20"};
  EXPECT_EQ(expected, CallsOn(pool.m_pool));
}

TEST(ThreadPoolBase, FailedCreationStepClosesTheNewPoolAndReturnsTheFailure) {
  // A code of its own, so the test shows that Init hands back the failing step's result unchanged
  // and does not replace it with a general one.
  const velda::result_t kFailure = velda::Code(0x80000123u);
  // Each pass makes one kind of call fail. The period of 500 matters here: sys.64 is made only
  // when there is a period, so with 0 that pass would meet no failure.
  for (const char* op : {"sys.58", "sys.10", "sys.6", "sys.64", "sys.20"}) {
    Framework().ClearCalls();
    Framework().Fail(op, kFailure);
    CountingPool pool;
    EXPECT_EQ(kFailure, pool.Init(RootSystem(), 1, 500, 3, 1)) << op;
    EXPECT_EQ(nullptr, pool.m_pool) << op;
    EXPECT_TRUE(Framework().LiveObjects().empty()) << op;
    // Removes this pass's fault so that the next pass fails at its own step only.
    Framework().ClearFaults();
  }
}

TEST(ThreadPoolBase, FailedCreationOfThePoolObjectLeavesNothing) {
  // The creation call itself fails here, so there is no pool object to close, unlike in the test
  // above.
  Framework().Fail("sys.19", velda::kErrOutOfMemory);
  CountingPool pool;
  EXPECT_EQ(velda::kErrOutOfMemory, pool.Init(RootSystem(), 1, 500, 3, 1));
  EXPECT_EQ(nullptr, pool.m_pool);
  EXPECT_TRUE(Framework().LiveObjects().empty());
}

TEST(ThreadPoolBase, InitAgainClosesThePoolHeldBefore) {
  CountingPool pool;
  ASSERT_EQ(velda::kOk, pool.Init(RootSystem(), 1, 0, 3, 1));
  // Kept only to recognise the object in the log; after the second Init it is closed and must not
  // be called through.
  velda::IThreadPool* first = pool.m_pool;
  // Drops the first Init's calls, so the one "create" seen below belongs to the second.
  Framework().ClearCalls();
  ASSERT_EQ(velda::kOk, pool.Init(RootSystem(), 1, 0, 3, 1));
  // The first pool was closed before the second was created.
  std::vector<std::string> order;
  for (const CallRecord& call : Framework().Calls()) {
    if (call.op == "sys.23" && call.object == first) order.push_back("close first");
    if (call.op == "sys.19") order.push_back("create");
  }
  EXPECT_EQ((std::vector<std::string>{"close first", "create"}), order);
  EXPECT_EQ(1u, Framework().LiveObjects().size());
}

TEST(ThreadPoolBase, PoolEventsReachHookZeroEveryPeriod) {
  CountingPool pool;
  ASSERT_EQ(velda::kOk, pool.Init(RootSystem(), 1, 500, 3, 1));
  // The event thread must be asleep on the clock before time moves; otherwise the 500 could pass
  // before its sleep began and the event would not come. The same wait is needed again before the
  // second period.
  ASSERT_TRUE(Current().clock->WaitForSleepers(1));
  Current().clock->Advance(500);
  ASSERT_TRUE(WaitFor([&] { return pool.events == 1; }));
  ASSERT_TRUE(Current().clock->WaitForSleepers(1));
  Current().clock->Advance(500);
  ASSERT_TRUE(WaitFor([&] { return pool.events == 2; }));
  pool.Deinit();
}

TEST(ThreadTaskBase, StartWithoutPoolFails) {
  RecordingTask task;
  // A refused start leaves the task as it was built: no pool, and the id 0xFFFFFFFF that marks a
  // task not posted.
  EXPECT_EQ(velda::Code(0x80000040u), task.Start(nullptr, 3));
  EXPECT_EQ(nullptr, task.m_taskPool);
  EXPECT_EQ(0xFFFFFFFFu, task.m_taskId);
}

TEST(ThreadTaskBase, PostedTaskGetsItsStatesInOrder) {
  CountingPool pool;
  ASSERT_EQ(velda::kOk, pool.Init(RootSystem(), 1, 0, 3, 1));
  RecordingTask task;
  ASSERT_EQ(velda::kOk, task.Start(pool.m_pool, 3));
  EXPECT_EQ(pool.m_pool, task.m_taskPool);
  EXPECT_NE(0xFFFFFFFFu, task.m_taskId);
  ASSERT_TRUE(WaitFor([&] { return task.Hooks().size() == 3; }));
  EXPECT_EQ((std::vector<std::string>{"init", "run", "done"}), task.Hooks());
  auto tasks = Framework().PoolTasks();
  ASSERT_EQ(1u, tasks.size());
  EXPECT_EQ(task.m_taskId, tasks[0].taskId);
  EXPECT_EQ(3u, tasks[0].value);
  // The "done" hook is noted before the framework marks the task as finished, so this needs a wait
  // of its own; reading the states straight after the third hook could come too early.
  ASSERT_TRUE(WaitFor([&] { return Framework().PoolTasks()[0].finished; }));
  EXPECT_EQ((std::vector<uint32_t>{2, 3, 4}), Framework().PoolTasks()[0].states);
  pool.Deinit();
  // A completed task is not enumerated, so it hears no de-initialisation.
  EXPECT_EQ((std::vector<std::string>{"init", "run", "done"}), task.Hooks());
}

TEST(ThreadPoolBase, DeinitTellsARunningTaskAndWaitsForIt) {
  CountingPool pool;
  ASSERT_EQ(velda::kOk, pool.Init(RootSystem(), 1, 0, 3, 1));
  RecordingTask task(RecordingTask::Body::kLoopUntilDeinit);
  ASSERT_EQ(velda::kOk, task.Start(pool.m_pool, 3));
  ASSERT_TRUE(WaitFor([&] { return task.running.load(); }));
  ASSERT_TRUE(Current().clock->WaitForSleepers(1));
  // The pool has to call the task's hook before it waits for the task. This body loops until the
  // hook sets its flag, so waiting first would never end.
  pool.Deinit();
  EXPECT_TRUE(task.bodyDone);
  EXPECT_EQ((std::vector<std::string>{"init", "run", "deinit", "done"}), task.Hooks());
  EXPECT_EQ(nullptr, pool.m_pool);
  EXPECT_TRUE(Framework().LiveObjects().empty());
}

TEST(ThreadPoolBase, DeinitTellsEveryRunningTaskAndWaitsForAll) {
  CountingPool pool;
  // Two threads are needed: both bodies loop until they are told to stop, so on one thread the
  // second would never begin and the wait for both would fail.
  ASSERT_EQ(velda::kOk, pool.Init(RootSystem(), 2, 0, 3, 1));
  RecordingTask first(RecordingTask::Body::kLoopUntilDeinit);
  RecordingTask second(RecordingTask::Body::kLoopUntilDeinit);
  ASSERT_EQ(velda::kOk, first.Start(pool.m_pool, 3));
  ASSERT_EQ(velda::kOk, second.Start(pool.m_pool, 4));
  ASSERT_TRUE(WaitFor([&] { return first.running.load() && second.running.load(); }));
  ASSERT_TRUE(Current().clock->WaitForSleepers(2));
  pool.Deinit();
  for (RecordingTask* task : {&first, &second}) {
    EXPECT_TRUE(task->bodyDone);
    EXPECT_EQ((std::vector<std::string>{"init", "run", "deinit", "done"}), task->Hooks());
  }
  EXPECT_EQ(nullptr, pool.m_pool);
  EXPECT_TRUE(Framework().LiveObjects().empty());
}

TEST(ThreadPoolBase, DeinitDoesNotHangOnATaskInALongWait) {
  CountingPool pool;
  ASSERT_EQ(velda::kOk, pool.Init(RootSystem(), 1, 500, 3, 1));
  RecordingTask task(RecordingTask::Body::kOneLongSleep);
  ASSERT_EQ(velda::kOk, task.Start(pool.m_pool, 3));
  ASSERT_TRUE(WaitFor([&] { return task.running.load(); }));
  // The event thread and the task body are both parked on the clock.
  ASSERT_TRUE(Current().clock->WaitForSleepers(2));
  // Nothing advances the clock here, and the body ignores the stop flag, so closing the pool must
  // itself end the long sleep for bodyDone to become true.
  pool.Deinit();
  EXPECT_TRUE(task.bodyDone);
  EXPECT_EQ(nullptr, pool.m_pool);
}

// A task body that closes the pool it runs on.
class SelfClosingTask : public cThreadTaskBase {
 public:
  // The close is called from a thread of the pool being closed, so it cannot wait for this task to
  // finish. The result is stored before OnTaskDone sets its flag, so a test that sees the flag can
  // read it.
  void OnTaskRun() override { closeResult = velda::System(m_taskPool)->ObjectClose(); }
  void OnTaskDone() override { done = true; }
  std::atomic<velda::result_t> closeResult{1};
  std::atomic<bool> done{false};
};

TEST(ThreadPoolBase, ATaskClosingItsOwnPoolRunsOnToItsLastState) {
  velda::IObject* object = nullptr;
  // The pool is created directly from the root, with no cThreadPoolBase holding it, so the task's
  // close is the only one and no owner keeps a pointer to the closed pool.
  ASSERT_EQ(velda::kOk, RootSystem()->ObjectCreate(&object, velda::kIidThreadPool, velda::kKindThreadPool, 0));
  ASSERT_EQ(velda::kOk, velda::System(object)->ObjectCreateDone());
  SelfClosingTask task;
  ASSERT_EQ(velda::kOk, task.Start(static_cast<velda::IThreadPool*>(object), 3));
  ASSERT_TRUE(WaitFor([&] { return task.done.load(); }));
  EXPECT_EQ(velda::kOk, task.closeResult.load());
  EXPECT_TRUE(Framework().LiveObjects().empty());
  EXPECT_TRUE(Framework().PoolTasks().empty());
}

TEST(ThreadPoolBase, DestructorDeinitialises) {
  // Declared outside the inner block so that it outlives the pool: the pool's destructor still
  // calls its hooks, and its flags are read afterwards.
  RecordingTask task(RecordingTask::Body::kLoopUntilDeinit);
  {
    CountingPool pool;
    ASSERT_EQ(velda::kOk, pool.Init(RootSystem(), 1, 0, 3, 1));
    ASSERT_EQ(velda::kOk, task.Start(pool.m_pool, 3));
    ASSERT_TRUE(WaitFor([&] { return task.running.load(); }));
  }
  EXPECT_TRUE(task.bodyDone);
  EXPECT_TRUE(Framework().LiveObjects().empty());
}

}  // namespace

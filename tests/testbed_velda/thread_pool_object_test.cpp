#include <gtest/gtest.h>

#include <atomic>

#include "common/owner.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/root.h"
#include "sdk/velda/thread_pool.h"
#include "testbed/velda/control.h"
#include "tests/support/process_counts.h"
#include "tests/support/test_env.h"

namespace {

struct Counters {
  velda::IThreadPool* pool = nullptr;
  std::atomic<int> accepted{0};  // tasks the pool took, the poster included
  std::atomic<int> done{0};      // tasks that reached their last state
};

struct TaskContext {
  Counters* counters;
  bool poster;
};

// The poster's run state posts tasks to its own pool until the pool refuses
// them because it closes.
velda::result_t Callback(uint32_t state, uint32_t, uint32_t, void* context) {
  const TaskContext& task = *static_cast<TaskContext*>(context);
  if (state == velda::kTaskStateRun && task.poster) {
    const TaskContext child = {task.counters, false};
    uint32_t id = 0;
    while (velda::Succeeded(task.counters->pool->PostTask(&id, &Callback, &child, sizeof(child), 0)))
      ++task.counters->accepted;
  }
  if (state == velda::kTaskStateDone) ++task.counters->done;
  return velda::kOk;
}

// A task posted while its pool closes either is refused or runs to its end
// before the close returns; never on a pool that is gone.
TEST(ThreadPoolObject, ATaskPostedWhileThePoolClosesRunsBeforeTheCloseReturns) {
  velda::ISystem* root = velda::System(VdTestControl()->Root());
  for (int round = 0; round < 5; ++round) {
    velda::IObject* object = nullptr;
    ASSERT_EQ(velda::kOk, root->ObjectCreate(&object, velda::kIidThreadPool, velda::kKindThreadPool, 0));
    ASSERT_EQ(velda::kOk, velda::System(object)->ObjectCreateDone());
    Counters counters;
    counters.pool = static_cast<velda::IThreadPool*>(object);
    const TaskContext poster = {&counters, true};
    uint32_t id = 0;
    ASSERT_EQ(velda::kOk, counters.pool->PostTask(&id, &Callback, &poster, sizeof(poster), 0));
    ++counters.accepted;
    ASSERT_TRUE(qvr::test::WaitFor([&] { return counters.accepted.load() > 5; })) << round;
    EXPECT_EQ(velda::kOk, velda::System(object)->ObjectClose());
    EXPECT_EQ(counters.accepted.load(), counters.done.load()) << round;
  }
}

// The run state closes the task's own pool and then waits to be let go.
struct SelfClosing {
  velda::IObject* pool = nullptr;
  HANDLE letGo = nullptr;
  std::atomic<velda::result_t> closed{velda::kErrUnexpected};
  std::atomic<int> done{0};
};

velda::result_t SelfClosingCallback(uint32_t state, uint32_t, uint32_t, void* context) {
  SelfClosing& task = **static_cast<SelfClosing**>(context);
  if (state == velda::kTaskStateRun) {
    task.closed = velda::System(task.pool)->ObjectClose();
    qvr::test::Current().clock->WaitForObject(task.letGo, INFINITE);
  }
  if (state == velda::kTaskStateDone) ++task.done;
  return velda::kOk;
}

// The close does not wait for the task it is called from; the framework's
// reset joins that task's thread, so it never runs on into the next test.
TEST(ThreadPoolObject, ATaskThatClosesItsOwnPoolIsJoinedByTheReset) {
  velda::ISystem* root = velda::System(VdTestControl()->Root());
  const long threads = qvr::test::ProcessThreadCount();
  SelfClosing task;
  qvr::UniqueHandle letGo(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  task.letGo = letGo.get();
  ASSERT_EQ(velda::kOk, root->ObjectCreate(&task.pool, velda::kIidThreadPool, velda::kKindThreadPool, 0));
  ASSERT_EQ(velda::kOk, velda::System(task.pool)->ObjectCreateDone());
  SelfClosing* context = &task;
  uint32_t id = 0;
  ASSERT_EQ(velda::kOk, static_cast<velda::IThreadPool*>(task.pool)->PostTask(&id, &SelfClosingCallback, &context,
                                                                               sizeof(context), 0));
  ASSERT_TRUE(qvr::test::WaitFor([&] { return task.closed.load() == velda::kOk; }));
  ::SetEvent(letGo.get());
  VdTestControl()->Reset();
  EXPECT_EQ(1, task.done.load());
  EXPECT_EQ(threads, qvr::test::ProcessThreadCount()) << "the task's thread outlived the reset";
}

}  // namespace

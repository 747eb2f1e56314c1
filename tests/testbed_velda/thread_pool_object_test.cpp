#include <gtest/gtest.h>

#include <atomic>

#include "sdk/velda/ids.h"
#include "sdk/velda/root.h"
#include "sdk/velda/thread_pool.h"
#include "testbed/velda/control.h"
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

}  // namespace

#include "testbed/velda/framework/thread_pool_object.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "common/barriers.h"
#include "common/clock.h"
#include "common/owner.h"
#include "sdk/velda/thread_pool.h"
#include "testbed/support/stepped_clock.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/object_base.h"

namespace velda::testbed {
namespace {

class ThreadPoolObject;

struct Task {
  ThreadPoolObject* pool = nullptr;
  uint32_t id = 0;
  uint32_t value = 0;
  velda::TaskCallback callback = nullptr;
  std::vector<uint8_t> context;
  std::vector<uint32_t> states;  // given so far, under the state lock
  bool finished = false;
  // Set when the pool closed from this task's own thread: the pool is gone
  // and the task waits among the orphaned ones for a reset to join it.
  bool orphaned = false;
  qvr::UniqueHandle thread;
  DWORD threadId = 0;
};

// Tasks whose pool closed from their own thread, until a reset joins them.
// Never destroyed: a reset may find one still running.
std::vector<std::unique_ptr<Task>>& OrphanedTasks() {
  static auto* tasks = new std::vector<std::unique_ptr<Task>>;
  return *tasks;
}

std::vector<ThreadPoolObject*>& LivePools() {
  static std::vector<ThreadPoolObject*> pools;
  return pools;
}

uint32_t ReadDword(const ObjectBase& object, uint32_t propId, uint32_t fallback) {
  std::string bytes;
  if (!object.GetProperty(propId, &bytes) || bytes.size() < 4) return fallback;
  uint32_t value;
  std::memcpy(&value, bytes.data(), 4);
  return value;
}

// Waits for a thread of the pool to end. A thread ends in real time, so the
// wait is on the real clock whatever clock the module has; under a stepped
// clock the wait keeps releasing its sleepers until the thread has ended.
void WaitForThread(HANDLE thread) {
  auto* stepped = dynamic_cast<qvr::testbed::SteppedClock*>(&qvr::GetClock());
  if (stepped == nullptr) {
    qvr::RealClock().WaitForObject(thread, INFINITE);
    return;
  }
  for (;;) {
    stepped->ReleaseSleepers();
    if (qvr::RealClock().WaitForObject(thread, 5) != WAIT_TIMEOUT) return;
  }
}

class ThreadPoolObject final : public Object<velda::IThreadPool> {
 public:
  using Object::Object;

  result_t PostTask(uint32_t* outTaskId, velda::TaskCallback callback, const void* context, uint32_t contextSize,
                    uint32_t value) override {
    result_t forced;
    if (EnterCall("pool.0", Self(), {contextSize, value}, "", &forced)) return forced;
    if (outTaskId == nullptr || callback == nullptr || (context == nullptr && contextSize != 0))
      return kErrInvalidArgument;
    auto task = std::make_unique<Task>();
    task->pool = this;
    task->value = value;
    task->callback = callback;
    task->context.assign(static_cast<const uint8_t*>(context), static_cast<const uint8_t*>(context) + contextSize);
    Task* raw = task.get();
    // The task enters the table and gets its thread under the state lock, so
    // a close that runs meanwhile either refuses the task or finds its thread
    // and waits for it: a task never runs over a pool that is gone. The
    // thread starts suspended and runs only once the lock is left.
    StateGuard guard(StateLock());
    if (closing_) return kErrInvalidState;
    raw->id = nextTaskId_++;
    tasks_.push_back(std::move(task));
    // The id is the poster's before the task can run.
    *outTaskId = raw->id;
    raw->thread.reset(::CreateThread(nullptr, 0, &ThreadPoolObject::TaskThread, raw, CREATE_SUSPENDED, &raw->threadId));
    if (!raw->thread) {
      raw->finished = true;
      return kErrOutOfMemory;
    }
    ::ResumeThread(raw->thread.get());
    return kOk;
  }

  result_t PoolReserved1() override { return ReservedPoolSlot(1); }
  result_t PoolReserved2() override { return ReservedPoolSlot(2); }
  result_t PoolReserved3() override { return ReservedPoolSlot(3); }
  result_t PoolReserved4() override { return ReservedPoolSlot(4); }
  result_t PoolReserved5() override { return ReservedPoolSlot(5); }
  result_t PoolReserved6() override { return ReservedPoolSlot(6); }
  result_t PoolReserved7() override { return ReservedPoolSlot(7); }
  result_t PoolReserved8() override { return ReservedPoolSlot(8); }

  result_t EnumTasks(uint32_t next, void** outContext, uint32_t* outTaskId) override {
    result_t forced;
    if (EnterCall("pool.9", Self(), {next}, "", &forced)) return forced;
    if (outContext == nullptr) return kErrInvalidArgument;
    StateGuard guard(StateLock());
    size_t index = next == 0 ? 0 : cursor_ + 1;
    // Only the tasks that have not completed.
    while (index < tasks_.size() && tasks_[index]->finished) ++index;
    if (index >= tasks_.size()) return kErrNotFound;
    cursor_ = index;
    Task& task = *tasks_[index];
    *outContext = task.context.empty() ? nullptr : task.context.data();
    if (outTaskId) *outTaskId = task.id;
    return kOk;
  }

  void AppendInfos(std::vector<PoolTaskInfo>* infos) {
    for (const auto& task : tasks_)
      infos->push_back(PoolTaskInfo{Self(), task->id, task->value, task->states, task->finished});
  }

 protected:
  result_t OnCreateDone() override {
    uint32_t eventsOn = ReadDword(*this, velda::kPropPoolEventsOn, 0);
    uint32_t period = ReadDword(*this, velda::kPropPoolEventPeriod, 0);
    std::string callbackBytes;
    velda::PoolCallback callback = nullptr;
    if (GetProperty(velda::kPropPoolCallback, &callbackBytes) && callbackBytes.size() >= sizeof(callback))
      std::memcpy(&callback, callbackBytes.data(), sizeof(callback));
    {
      StateGuard guard(StateLock());
      LivePools().push_back(this);
    }
    if (eventsOn == 1 && period != 0 && callback != nullptr) {
      poolCallback_ = callback;
      poolContext_ = PropertyGetPtrQuiet(velda::kPropPoolCallbackContext);
      eventPeriod_ = period;
      stopEvents_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
      eventThread_.reset(::CreateThread(nullptr, 0, &ThreadPoolObject::EventThread, this, 0, nullptr));
      if (!eventThread_) return kErrOutOfMemory;
    }
    return kOk;
  }

  void OnClose() override {
    {
      StateGuard guard(StateLock());
      closing_ = true;
    }
    if (eventThread_) {
      ::SetEvent(stopEvents_.get());
      WaitForThread(eventThread_.get());
      eventThread_.reset();
    }
    stopEvents_.reset();
    std::vector<Task*> tasks;
    {
      StateGuard guard(StateLock());
      for (auto& task : tasks_) tasks.push_back(task.get());
    }
    for (Task* task : tasks) {
      if (!task->thread) continue;
      if (task->threadId == ::GetCurrentThreadId()) {
        // Closed from inside the task: it cannot be waited for, and it must
        // outlive the pool, which is deleted when this returns.
        StateGuard guard(StateLock());
        auto owned = std::find_if(tasks_.begin(), tasks_.end(), [task](const auto& t) { return t.get() == task; });
        (*owned)->orphaned = true;
        OrphanedTasks().push_back(std::move(*owned));
        tasks_.erase(owned);
        continue;
      }
      WaitForThread(task->thread.get());
      task->thread.reset();
    }
    StateGuard guard(StateLock());
    auto& pools = LivePools();
    pools.erase(std::remove(pools.begin(), pools.end(), this), pools.end());
  }

 private:
  result_t ReservedPoolSlot(int slot) {
    result_t forced;
    if (EnterCall("pool." + std::to_string(slot), Self(), {}, "", &forced)) return forced;
    return kErrNotImplemented;
  }

  void* PropertyGetPtrQuiet(uint32_t propId) {
    std::string bytes;
    void* value = nullptr;
    if (GetProperty(propId, &bytes) && bytes.size() >= sizeof(value)) std::memcpy(&value, bytes.data(), sizeof(value));
    return value;
  }

  static DWORD WINAPI TaskThread(void* parameter) {
    auto* task = static_cast<Task*>(parameter);
    for (uint32_t state : {velda::kTaskStateInit, velda::kTaskStateRun, velda::kTaskStateDone}) {
      {
        StateGuard guard(StateLock());
        task->states.push_back(state);
      }
      // A Win32 thread procedure: nothing may unwind out of it.
      qvr::barriers::CallbackBarrier("VD\tThreadPool task", [&] {
        task->callback(state, 0, 0, task->context.empty() ? nullptr : task->context.data());
      });
    }
    result_t unused;
    EnterCall("pool.end", nullptr, {task->id}, "", &unused);
    StateGuard guard(StateLock());
    task->finished = true;
    return 0;
  }

  static DWORD WINAPI EventThread(void* parameter) {
    auto* pool = static_cast<ThreadPoolObject*>(parameter);
    while (qvr::GetClock().WaitForObject(pool->stopEvents_.get(), pool->eventPeriod_) == WAIT_TIMEOUT) {
      qvr::barriers::CallbackBarrier("VD\tThreadPool event",
                                     [&] { pool->poolCallback_(velda::kPoolEventType, pool->poolContext_); });
    }
    return 0;
  }

  std::vector<std::unique_ptr<Task>> tasks_;
  size_t cursor_ = 0;
  uint32_t nextTaskId_ = 1;
  bool closing_ = false;
  velda::PoolCallback poolCallback_ = nullptr;
  void* poolContext_ = nullptr;
  uint32_t eventPeriod_ = 0;
  qvr::UniqueHandle stopEvents_;
  qvr::UniqueHandle eventThread_;
};

ObjectBase* CreatePool(ObjectBase* parent, uint32_t interfaceId, uint32_t kindId, uint32_t) {
  return new ThreadPoolObject(parent, interfaceId, kindId);
}

const ObjectFactoryRegistrar g_poolFactory(velda::kIidThreadPool, kAnyKind, &CreatePool);

}  // namespace

void JoinOrphanedPoolTasks() {
  std::vector<std::unique_ptr<Task>> orphaned;
  {
    StateGuard guard(StateLock());
    orphaned.swap(OrphanedTasks());
  }
  for (auto& task : orphaned) {
    if (task->threadId != ::GetCurrentThreadId()) {
      WaitForThread(task->thread.get());
      continue;
    }
    StateGuard guard(StateLock());
    OrphanedTasks().push_back(std::move(task));
  }
}

std::vector<PoolTaskInfo> PoolTaskInfos() {
  std::vector<PoolTaskInfo> infos;
  StateGuard guard(StateLock());
  for (ThreadPoolObject* pool : LivePools()) pool->AppendInfos(&infos);
  return infos;
}

}  // namespace velda::testbed

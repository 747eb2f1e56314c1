/*
 * Runs a framework thread pool and routes its callbacks to C++ objects. Init creates and
 * configures the pool, optionally with a periodic event that PoolCallback passes to OnPoolEvent.
 * Start posts a task with a small context holding the task's address, and TaskCallback reads it
 * back to call the handler for each state. Deinit walks the same contexts to tell the tasks that
 * the pool is going, then closes it.
 */
#include "common/thread_pool_base.h"

#include "ruk/handle_exception.h"

namespace {
constexpr velda::result_t kNoPool = velda::kErrUnexpected;
}  // namespace

cThreadPoolBase::cThreadPoolBase(const char* poolName) : m_poolName(poolName) {}

cThreadPoolBase::~cThreadPoolBase() { Deinit(); }

velda::result_t cThreadPoolBase::OnPoolEvent() { return velda::kOk; }

velda::result_t cThreadPoolBase::OnPoolEvent2(uint32_t, uint32_t) { return velda::kOk; }

velda::result_t cThreadPoolBase::Init(velda::ISystem* parent, uint32_t threads, uint32_t eventPeriod,
                                      uint32_t priority, uint32_t eventCount) {
  // A second Init replaces the pool: the old one is closed first, and m_pool stays null if the new
  // one fails.
  Deinit();
  velda::IObject* object = nullptr;
  velda::result_t r = parent->ObjectCreate(&object, velda::kIidThreadPool, velda::kKindThreadPool, 0);
  // A success without a pool leaves nothing to configure.
  if (velda::Succeeded(r) && object == nullptr) r = velda::kErrNotCreated;
  if (velda::Failed(r)) return r;
  auto* pool = static_cast<velda::IThreadPool*>(object);
  velda::ISystem* system = velda::System(pool);
  if (m_poolName != nullptr)
    r = system->PropertySetStr(nullptr, velda::kPropPoolName, m_poolName, 0, velda::kCodePageNarrow);
  if (velda::Succeeded(r)) r = system->PropertySetDword(velda::kPropPoolThreads, threads);
  if (velda::Succeeded(r)) r = system->PropertySet(nullptr, velda::kPropPoolPriority, &priority, 4);
  // With a period of 0 no callback or context is registered, so the pool raises no events here.
  if (velda::Succeeded(r) && eventPeriod != 0) {
    velda::PoolCallback callback = &cThreadPoolBase::PoolCallback;
    // The size of 4 is that of a function pointer in a 32-bit build, which the 8-byte check in
    // Start also assumes.
    r = system->PropertySet(nullptr, velda::kPropPoolCallback, &callback, 4);
    if (velda::Succeeded(r)) r = system->PropertySetPtr(velda::kPropPoolCallbackContext, this);
    if (velda::Succeeded(r)) r = system->PropertySetDword(velda::kPropPoolEventsOn, 1);
    if (velda::Succeeded(r)) r = system->PropertySetDword(velda::kPropPoolEventCount, eventCount);
    if (velda::Succeeded(r)) r = system->PropertySetDword(velda::kPropPoolEventPeriod, eventPeriod);
  }
  // Creation is completed only after every property is set; a failure in any step skips the rest
  // and closes the unfinished object.
  if (velda::Succeeded(r)) r = system->ObjectCreateDone();
  if (velda::Failed(r)) {
    system->ObjectClose();
    return r;
  }
  // Published last, so Deinit never meets a half-configured pool.
  m_pool = pool;
  return r;
}

void cThreadPoolBase::Deinit() {
  velda::IThreadPool* pool = m_pool;
  if (pool == nullptr) return;
  void* context = nullptr;
  // The first call passes 0 to begin the walk and later ones pass 1 to go on; a failed result ends
  // it.
  for (velda::result_t r = pool->EnumTasks(0, &context, nullptr); velda::Succeeded(r);
       r = pool->EnumTasks(1, &context, nullptr)) {
    if (context == nullptr) continue;
    auto* task = *static_cast<cThreadTaskBase**>(context);
    if (task != nullptr) task->OnPoolDeinit();
  }
  // Cleared before the close, so a Deinit entered again meanwhile returns at its null check.
  m_pool = nullptr;
  velda::System(pool)->ObjectClose();
}

velda::result_t cThreadPoolBase::PoolCallback(uint32_t type, void* context) {
  // A framework callback frame: nothing may unwind out of here.
  return ruk::detail::ResultBarrier(nullptr, nullptr, [&]() -> velda::result_t {
    if (type == velda::kPoolEventType && context != nullptr)
      return static_cast<cThreadPoolBase*>(context)->OnPoolEvent();
    return velda::kOk;
  });
}

velda::result_t cThreadTaskBase::Start(velda::IThreadPool* pool, uint32_t value) {
  m_taskPool = pool;
  if (pool == nullptr) return kNoPool;
  // The pool keeps its own copy of the context; its first word is the task.
  void* context[2] = {this, nullptr};
  static_assert(sizeof(context) == 8, "an 8-byte task context");
  // Only the two pointers are copied, not the task, so the task object must outlive the pool's use
  // of it.
  return pool->PostTask(&m_taskId, &cThreadTaskBase::TaskCallback, context, sizeof(context), value);
}

velda::result_t cThreadTaskBase::TaskCallback(uint32_t state, uint32_t, uint32_t, void* context) {
  // A framework callback frame: nothing may unwind out of here.
  return ruk::detail::ResultBarrier(nullptr, nullptr, [&]() -> velda::result_t {
    // `context` points at the copied array, so one dereference gives the `this` that Start stored
    // first.
    auto* task = context != nullptr ? *static_cast<cThreadTaskBase**>(context) : nullptr;
    if (task == nullptr) return velda::kOk;
    switch (state) {
      case velda::kTaskStateInit: task->OnTaskInit(); break;
      case velda::kTaskStateRun: task->OnTaskRun(); break;
      case velda::kTaskStateDone: task->OnTaskDone(); break;
      default: break;
    }
    return velda::kOk;
  });
}

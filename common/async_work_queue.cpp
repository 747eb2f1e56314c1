#include "common/async_work_queue.h"

#include <stdexcept>

#include "common/barriers.h"

namespace {
constexpr size_t kMaxItems = 0x3ffffffe;
}  // namespace

AsyncWorkQueue::AsyncWorkQueue() : wake_(false, false) {}

AsyncWorkQueue::~AsyncWorkQueue() {
  Unregister();
  // The event, the list nodes and the lock follow as members.
}

bool AsyncWorkQueue::Start(Handler handler, void* context, ULONG flags) {
  {
    CriticalSectionGuard guard(lock_);
    handler_ = handler;
    context_ = context;
    if (drainThread_ == ::GetCurrentThreadId()) {
      // Called from inside the handler: the wait must not be unregistered
      // from its own callback, so the running drain simply goes on with the
      // new handler and the registration it already has.
      stopped_ = 0;
      return true;
    }
  }
  // Waits for a running drain to return, so nothing of it runs beside the
  // new registration.
  Unregister();
  bool itemsWait;
  {
    CriticalSectionGuard guard(lock_);
    // A stop during a drain left busy set and items behind: the queue starts
    // afresh and drains what is waiting.
    stopped_ = 0;
    itemsWait = !items_.empty();
    busy_ = itemsWait ? 1 : 0;
  }
  if (!::RegisterWaitForSingleObject(wait_.addressof(), wake_.GetHandle(), &AsyncWorkQueue::OnWake, this, INFINITE,
                                     flags))
    return false;
  if (itemsWait) wake_.Set();
  return true;
}

void AsyncWorkQueue::Push(uint32_t item) {
  bool wasIdle = false;
  {
    CriticalSectionGuard guard(lock_);
    if (items_.size() >= kMaxItems) throw std::length_error("list<T> too long");
    items_.push_back(item);
    if (!busy_) {
      busy_ = 1;
      wasIdle = true;
    }
  }
  if (wasIdle) wake_.Set();
}

void AsyncWorkQueue::Stop() {
  bool insideHandler;
  {
    CriticalSectionGuard guard(lock_);
    stopped_ = 1;
    insideHandler = drainThread_ == ::GetCurrentThreadId();
  }
  // From inside the handler the drain ends as soon as the handler returns
  // (it sees the stopped flag); the destructor unregisters afterwards.
  if (!insideHandler) Unregister();
}

void AsyncWorkQueue::Unregister() {
  // Blocks until a running callback has returned.
  wait_.reset();
}

VOID CALLBACK AsyncWorkQueue::OnWake(PVOID context, BOOLEAN) {
  // A Win32 callback frame: nothing may unwind out of here.
  qvr::barriers::CallbackBarrier("CON\tAsyncWorkQueue. Drain failed",
                                 [context] { static_cast<AsyncWorkQueue*>(context)->Drain(); });
}

void AsyncWorkQueue::Drain() {
  CriticalSectionGuard guard(lock_);
  if (stopped_) return;
  drainThread_ = ::GetCurrentThreadId();
  while (!items_.empty()) {
    uint32_t item = items_.front();
    items_.pop_front();
    Handler handler = handler_;
    void* context = context_;
    // The handler runs unlocked, so it may push further items.
    guard.Unlock();
    // A failing job must not end the drain: the items behind it still run.
    qvr::barriers::CallbackBarrier("CON\tAsyncWorkQueue. Job failed", [&] {
      if (handler) handler(context, &item);
    });
    guard.Relock();
    if (stopped_) {
      // Busy stays set: nothing is drained after a stop until a new start.
      drainThread_ = 0;
      return;
    }
  }
  busy_ = 0;
  drainThread_ = 0;
}

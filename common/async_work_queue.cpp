#include "common/async_work_queue.h"

#include <exception>
#include <stdexcept>

#include "common/records/framework_binding.h"

namespace {
constexpr size_t kMaxItems = 0x3ffffffe;

// The callback boundary: what escapes a job is traced, never unwound into
// the Win32 thread pool.
template <class F>
void RunTraced(F&& job) {
  try {
    job();
  } catch (const std::exception& e) {
    Trace(g_root, 300, "CON\tAsyncWorkQueue. Job failed: %s", e.what());
  } catch (...) {
    Trace(g_root, 300, "CON\tAsyncWorkQueue. Job failed with an unknown exception");
  }
}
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
  }
  Unregister();
  HANDLE wait = nullptr;
  if (!::RegisterWaitForSingleObject(&wait, wake_.GetHandle(), &AsyncWorkQueue::OnWake, this,
                                     INFINITE, flags))
    return false;
  wait_ = wait;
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
  if (wait_) {
    // Blocks until a running callback has returned.
    ::UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
    wait_ = nullptr;
  }
}

VOID CALLBACK AsyncWorkQueue::OnWake(PVOID context, BOOLEAN) {
  // A Win32 callback frame: nothing may unwind out of here.
  RunTraced([context] { static_cast<AsyncWorkQueue*>(context)->Drain(); });
}

void AsyncWorkQueue::Drain() {
  lock_.Lock();
  if (stopped_) {
    lock_.Unlock();
    return;
  }
  drainThread_ = ::GetCurrentThreadId();
  while (!items_.empty()) {
    uint32_t item = items_.front();
    items_.pop_front();
    Handler handler = handler_;
    void* context = context_;
    lock_.Unlock();
    // A failing job must not end the drain: the items behind it still run.
    RunTraced([&] {
      if (handler) handler(context, &item);
    });
    lock_.Lock();
    if (stopped_) {
      // Busy stays set: nothing is drained after a stop.
      drainThread_ = 0;
      lock_.Unlock();
      return;
    }
  }
  busy_ = 0;
  drainThread_ = 0;
  lock_.Unlock();
}

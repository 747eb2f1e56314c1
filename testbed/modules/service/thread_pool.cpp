/*
 * Provides a pool whose threads do no work: each reports to the context, waits for the pool's end,
 * reports again and exits. The destructor signals them through a flag and an event, then joins
 * them before the members they use go away.
 */
#include "testbed/modules/service/thread_pool.h"

#include <windows.h>

#include <atomic>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/owner.h"
#include "ruk/object.h"
#include "testbed/modules/module_support.h"
#include "testbed/modules/service/service_state.h"

namespace qvr::testbed {
namespace {

class ThreadPool : public ruk::IThreadPool {
 public:
  using Interfaces = ruk::InterfaceList<ruk::IThreadPool>;

  // A manual-reset event stays signalled, so one SetEvent wakes all the threads, including one
  // that has not started waiting.
  ThreadPool() : stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  ~ThreadPool() {
    // Set before the event, so a woken thread leaves its loop at once.
    stopping_ = true;
    ::SetEvent(stop_.get());
    // Joined on the real clock: the threads end in real time.
    threads_.clear();
    stop_.reset();
    TheState().Record("~ThreadPool");
  }

  ruk::result_t Init(const ruk::ThreadPoolParams* params, ruk::ITPThreadContext* context) override {
    TheState().Record("ThreadPool::Init");
    if (params) TheState().PoolInitialised(*params);
    ruk::result_t failure = TheState().Get(TheState().poolInitFailure_);
    if (failure < 0) return failure;
    // Checked last, so an injected failure wins even over null arguments.
    if (!params || !context) return ruk::eInvalidArgument;
    // Must precede the first CreateThread, as the new thread reads it immediately.
    context_ = context;
    for (uint32_t i = 0; i < params->minThreads; ++i) {
      qvr::UniqueThread thread(::CreateThread(nullptr, 0, &ThreadPool::ThreadProc, this, 0, nullptr));
      if (!thread) return ruk::eOutOfMemory;
      threads_.push_back(std::move(thread));
    }
    return ruk::sOk;
  }

  ruk::result_t GetDefaultParams(ruk::ThreadPoolParams* params) override {
    TheState().Record("ThreadPool::GetDefaultParams");
    *params = TheState().PoolDefaults();
    return ruk::sOk;
  }

 private:
  static DWORD WINAPI ThreadProc(void* parameter) {
    try {
      auto* pool = static_cast<ThreadPool*>(parameter);
      void* context = pool->context_->ThreadStart();
      TheState().ThreadStarted(context);
      while (!pool->stopping_) qvr::GetClock().WaitForObject(pool->stop_.get(), INFINITE);
      pool->context_->ThreadEnd(context);
      TheState().ThreadEnded();
    } catch (...) {
      return 1;
    }
    return 0;
  }

  qvr::UniqueHandle stop_;
  std::atomic<bool> stopping_{false};
  // No reference is taken: the context must outlive the pool, whose destructor still waits for the
  // ThreadEnd calls.
  ruk::ITPThreadContext* context_ = nullptr;
  std::vector<qvr::UniqueThread> threads_;
};

}  // namespace

ruk::IThreadPool* NewThreadPool() { return New<ThreadPool, ruk::IThreadPool>(); }

}  // namespace qvr::testbed

#include "testbed/modules/service/timer_service.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/owner.h"
#include "ruk/object.h"
#include "testbed/modules/module_support.h"
#include "testbed/modules/service/service_state.h"

namespace qvr::testbed {
namespace {

// The timers: one thread per started runnable, waiting on the module's
// clock for each period or the cancel. Each thread holds a load of the module
// that it gives back with its very last instruction, so no unload can take
// the module's code from under a thread that still runs; a timer whose
// thread was not waited for (cancelled from its own callback, or with
// SetTimerCancelWaits(false)) stays among the ending ones until
// CancelAllTimers joins it.
struct Timer {
  ruk::IRunnable* runnable = nullptr;  // one reference, released when the loop ends
  uint32_t period = 0;
  HMODULE module = nullptr;  // the thread's load, given back as it exits
  qvr::UniqueHandle cancel;
  qvr::UniqueThread thread;  // joined before the timer goes
  DWORD threadId = 0;
  std::atomic<bool> ended{false};  // the loop has returned
};

std::mutex& TimersMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
// Started and not cancelled. Never destroyed: a thread that gives back the
// module's last load runs its unload, which must not join that very thread.
std::vector<std::shared_ptr<Timer>>& Timers() {
  static auto* timers = new std::vector<std::shared_ptr<Timer>>;
  return *timers;
}
// Cancelled, their threads not yet joined.
std::vector<std::shared_ptr<Timer>>& EndingTimers() {
  static auto* timers = new std::vector<std::shared_ptr<Timer>>;
  return *timers;
}

// The thread's own work, with every object of it gone before the thread
// gives back its load.
void TimerLoop(Timer& timer) {
  try {
    while (qvr::GetClock().WaitForObject(timer.cancel.get(), timer.period) == WAIT_TIMEOUT) {
      timer.runnable->Run();
      ++TheState().timerTicks_;
    }
  } catch (...) {
  }
  timer.runnable->Release();
  timer.ended = true;
}

DWORD WINAPI TimerThread(void* parameter) {
  auto* timer = static_cast<Timer*>(parameter);
  const HMODULE module = timer->module;
  TimerLoop(*timer);
  ::FreeLibraryAndExitThread(module, 0);
}

// Ends a timer taken out of the table: joins its thread unless told not to
// or called from that very thread, which cannot join itself.
void EndTimer(const std::shared_ptr<Timer>& timer, bool wait) {
  ::SetEvent(timer->cancel.get());
  if (wait && timer->threadId != ::GetCurrentThreadId()) {
    timer->thread.reset();
    return;
  }
  std::lock_guard<std::mutex> lock(TimersMutex());
  EndingTimers().push_back(timer);
}

class TimerService : public ruk::ITimerService {
 public:
  using Interfaces = ruk::InterfaceList<ruk::ITimerService>;
  ruk::result_t TimerReserved3() override { return ruk::eNotImplemented; }
  ruk::result_t TimerReserved4() override { return ruk::eNotImplemented; }
  ruk::result_t TimerReserved6() override { return ruk::eNotImplemented; }
  ruk::result_t Start(ruk::IRunnable* runnable, uint32_t periodMs) override {
    TheState().Record("Timer::Start " + std::to_string(periodMs));
    const ruk::result_t failure = TheState().Get(TheState().timerStartFailure_);
    if (failure < 0) return failure;
    if (runnable == nullptr) return ruk::eInvalidArgument;
    auto timer = std::make_shared<Timer>();
    timer->runnable = runnable;
    timer->period = periodMs;
    timer->cancel.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!timer->cancel) return ruk::eOutOfMemory;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&TimerThread),
                              &timer->module))
      return ruk::eUnexpected;
    runnable->AddRef();
    std::lock_guard<std::mutex> lock(TimersMutex());
    timer->thread.reset(::CreateThread(nullptr, 0, &TimerThread, timer.get(), 0, &timer->threadId));
    if (!timer->thread) {
      runnable->Release();
      ::FreeLibrary(timer->module);
      return ruk::eOutOfMemory;
    }
    Timers().push_back(timer);
    return ruk::sOk;
  }
  ruk::result_t Cancel(ruk::IRunnable* runnable) override {
    TheState().Record("Timer::Cancel");
    const ruk::result_t failure = TheState().Get(TheState().timerCancelFailure_);
    if (failure < 0) return failure;
    std::vector<std::shared_ptr<Timer>> ended;
    {
      std::lock_guard<std::mutex> lock(TimersMutex());
      auto& timers = Timers();
      for (auto it = timers.begin(); it != timers.end();) {
        if ((*it)->runnable == runnable) {
          ended.push_back(*it);
          it = timers.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& timer : ended) EndTimer(timer, TheState().timerCancelWaits_.load());
    return ended.empty() ? ruk::eNotFound : ruk::sOk;
  }
};

}  // namespace

void CancelAllTimers() {
  std::vector<std::shared_ptr<Timer>> all;
  {
    std::lock_guard<std::mutex> lock(TimersMutex());
    all.swap(Timers());
    auto& ending = EndingTimers();
    all.insert(all.end(), ending.begin(), ending.end());
    ending.clear();
  }
  for (const auto& timer : all) {
    ::SetEvent(timer->cancel.get());
    if (timer->threadId == ::GetCurrentThreadId()) {
      std::lock_guard<std::mutex> lock(TimersMutex());
      EndingTimers().push_back(timer);
    } else {
      timer->thread.reset();
    }
  }
}

int ActiveTimerCount() {
  std::lock_guard<std::mutex> lock(TimersMutex());
  return static_cast<int>(Timers().size());
}

int RunningCancelledTimerCount() {
  std::lock_guard<std::mutex> lock(TimersMutex());
  int running = 0;
  for (const auto& timer : EndingTimers()) running += timer->ended ? 0 : 1;
  return running;
}

ruk::ITimerService* NewTimerService() { return New<TimerService, ruk::ITimerService>(); }

}  // namespace qvr::testbed

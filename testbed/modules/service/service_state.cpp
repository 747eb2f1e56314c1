#include "testbed/modules/service/service_state.h"

#include "testbed/modules/service/timer_service.h"

namespace qvr::testbed {

State& TheState() {
  static State state;
  return state;
}

void State::Reset() {
  // Before the state's lock: a running callback may record a call.
  CancelAllTimers();
  qvr::LockGuard guard(lock_);
  ResetLocked();
}

int State::ActiveTimers() { return ActiveTimerCount(); }

int State::RunningCancelledTimers() { return RunningCancelledTimerCount(); }

}  // namespace qvr::testbed

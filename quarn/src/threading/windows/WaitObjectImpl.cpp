/*
 * Waits on an owned handle through the project's clock and translates the Win32 result: signalled
 * returns normally, a timed wait that expires gives false, and other results throw WaitError.
 */
#include "quarn/src/threading/windows/WaitObjectImpl.h"

#include "common/clock.h"
#include "quarn/threading_error.h"

namespace quarn::threading {

WaitObjectImpl::WaitObjectImpl(HANDLE handle) : handle_(handle) {}

WaitObjectImpl::~WaitObjectImpl() = default;

bool WaitObjectImpl::Wait(uint32_t ms) {
  if (!handle_) RaiseWaitError(kNoHandle, 45);
  DWORD result = qvr::GetClock().WaitForObject(handle_.get(), ms);
  if (result == WAIT_OBJECT_0) return true;
  if (result == WAIT_TIMEOUT) return false;
  if (result == WAIT_ABANDONED) RaiseWaitError(kAbandonedOrCreateFailed, 52);
  RaiseWaitError(kWaitFailed, 54);
}

void WaitObjectImpl::Wait() {
  if (!handle_) RaiseWaitError(kNoHandle, 59);
  // With INFINITE no time-out is expected, so WAIT_TIMEOUT has no branch and would end as
  // kWaitFailed.
  DWORD result = qvr::GetClock().WaitForObject(handle_.get(), INFINITE);
  if (result == WAIT_OBJECT_0) return;
  if (result == WAIT_ABANDONED) RaiseWaitError(kAbandonedOrCreateFailed, 64);
  RaiseWaitError(kWaitFailed, 66);
}

}  // namespace quarn::threading

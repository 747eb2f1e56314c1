/*
 * Wraps an unnamed Win32 event and turns failed calls into EventError. Creating, setting and
 * resetting go through a replaceable table of functions, while waiting and handle access come from
 * the WaitObjectImpl base of Impl. Event itself forwards to the Impl it owns.
 */
#include "quarn/src/threading/windows/Event.h"

#include <atomic>

#include "common/owner.h"
#include "quarn/threading_error.h"

namespace quarn::threading {
namespace detail {
namespace {
const EventCalls kRealCalls = {&::CreateEventW, &::SetEvent, &::ResetEvent};
std::atomic<const EventCalls*> g_calls{&kRealCalls};
}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use. Passing the returned pointer
// back later restores the previous table.
const EventCalls* SetEventCalls(const EventCalls* calls) { return g_calls.exchange(calls ? calls : &kRealCalls); }

const EventCalls& RealEventCalls() { return kRealCalls; }
}  // namespace detail

namespace {
const detail::EventCalls& Calls() { return *detail::g_calls.load(); }

HANDLE CreateOrThrow(bool manualReset, bool initiallySignalled) {
  HANDLE handle = Calls().createEvent(nullptr, manualReset, initiallySignalled, nullptr);
  if (!handle) {
    // Read at once, before another call can overwrite the thread's last error.
    if (::GetLastError() == ERROR_ACCESS_DENIED) RaiseEventError(kAccessDenied, 107);
    RaiseEventError(kAbandonedOrCreateFailed, 109);
  }
  return handle;
}
}  // namespace

void Event::Impl::Set() {
  if (!handle_) RaiseEventError(kNoHandle, 32);
  if (!Calls().setEvent(handle_.get())) RaiseEventError(kSetFailed, 34);
}

void Event::Impl::Reset() {
  if (!handle_) RaiseEventError(kNoHandle, 39);
  if (!Calls().resetEvent(handle_.get())) RaiseEventError(kResetFailed, 41);
}

Event::Event(bool manualReset, bool initiallySignalled) : impl_(nullptr) {
  // Held until the implementation owns it: a failing allocation closes the
  // event instead of losing it.
  qvr::UniqueHandle handle(CreateOrThrow(manualReset, initiallySignalled));
  impl_ = new Impl(handle.get());
  // The Impl closes the handle from here on; without the release it would be closed twice.
  handle.release();
}

Event::~Event() { delete impl_; }

bool Event::Wait(uint32_t ms) { return impl_->Wait(ms); }

void Event::Wait() { impl_->Wait(); }

void Event::Set() { impl_->Set(); }

void Event::Reset() { impl_->Reset(); }

IWaitExtendedSupport* Event::GetWaitExtendedSupport() { return impl_; }

HANDLE Event::GetHandle() const { return impl_->GetHandle(); }

}  // namespace quarn::threading

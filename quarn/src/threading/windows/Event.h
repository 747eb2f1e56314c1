// The utility library's Win32 event: an unnamed event created at
// construction and closed at destruction, whose failures are thrown as
// quarn::threading::EventError and WaitError.
//
// Threading: one thread may Set while others Wait; that is its purpose.
// GetHandle serves waits outside the class, such as a thread-pool wait
// registered on it. Not copyable.
//
// Typical use: Event wake(false, false); ... wake.Set(); ... wake.Wait(100);
#pragma once

#include <windows.h>

#include <cstdint>

#include "quarn/src/threading/windows/WaitObjectImpl.h"

namespace quarn::threading {

class IEvent : public IWaitObject {
 public:
  virtual void Set() = 0;
  virtual void Reset() = 0;
};

class Event : public IEvent, public IWaitExtendedSupportProvider {
 public:
  class Impl : public WaitObjectImpl {
   public:
    using WaitObjectImpl::WaitObjectImpl;
    void Set();
    void Reset();
  };

  // CreateEventW without security attributes or name. Access denied throws
  // EventError 5, any other failure EventError 3.
  Event(bool manualReset, bool initiallySignalled);
  ~Event() override;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool Wait(uint32_t ms) override;
  void Wait() override;
  void Set() override;
  void Reset() override;
  IWaitExtendedSupport* GetWaitExtendedSupport() override;
  HANDLE GetHandle() const;

 private:
  Impl* impl_;
};

namespace detail {
// The Win32 calls behind the event, replaceable so that tests can script
// their failures. Production uses the real functions.
struct EventCalls {
  HANDLE(WINAPI* createEvent)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR);
  BOOL(WINAPI* setEvent)(HANDLE);
  BOOL(WINAPI* resetEvent)(HANDLE);
};
// Installs `calls` (null restores the real ones); returns the previous ones.
const EventCalls* SetEventCalls(const EventCalls* calls);
const EventCalls& RealEventCalls();
}  // namespace detail

}  // namespace quarn::threading

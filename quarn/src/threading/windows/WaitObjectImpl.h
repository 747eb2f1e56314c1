// The waitable-object interfaces of the utility library and their Win32
// implementation: a handle that is waited on through the project's clock and
// closed with the implementation.
//
// Threading: any thread may wait while another signals the object; the
// object itself must outlive every wait on it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/owner.h"

namespace quarn::threading {

class IWaitObject {
 public:
  virtual ~IWaitObject() = default;
  // True when the object was signalled within `ms`, false on time-out.
  virtual bool Wait(uint32_t ms) = 0;
  // Returns once the object is signalled.
  virtual void Wait() = 0;
};

// What a wait outside the class needs: the Win32 handle.
class IWaitExtendedSupport {
 public:
  virtual ~IWaitExtendedSupport() = default;
  virtual HANDLE GetHandle() const = 0;
};

class IWaitExtendedSupportProvider {
 public:
  virtual ~IWaitExtendedSupportProvider() = default;
  virtual IWaitExtendedSupport* GetWaitExtendedSupport() = 0;
};

class WaitObjectImpl : public IWaitExtendedSupport {
 public:
  // Owns `handle` (null stands for no handle) and closes it when destroyed.
  explicit WaitObjectImpl(HANDLE handle);
  ~WaitObjectImpl() override;
  WaitObjectImpl(const WaitObjectImpl&) = delete;
  WaitObjectImpl& operator=(const WaitObjectImpl&) = delete;

  HANDLE GetHandle() const override { return handle_.get(); }

  // Throw quarn::threading::WaitError: no handle (1), abandoned (3), any
  // other failure (0).
  bool Wait(uint32_t ms);
  void Wait();

 protected:
  qvr::UniqueHandle handle_;
};

}  // namespace quarn::threading

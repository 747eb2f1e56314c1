// The two threading errors of the utility library and the way they are
// raised: a fresh context (class name, subsystem 0, the code, the raising
// site, no cause) thrown by value.
//
// Codes: 0 wait failed, 1 no handle, 3 abandoned wait or event creation
// failed, 5 access denied, 6 set failed, 7 reset failed.
//
// Threading: any thread may raise; the error stays on the raising thread.
#pragma once

#include <cstdint>

#include "quarn/error.h"

namespace quarn::threading {

class WaitError : public Error {
 public:
  using Error::Error;
};

class EventError : public Error {
 public:
  using Error::Error;
};

enum ThreadingErrorCode : uint32_t {
  kWaitFailed = 0,
  kNoHandle = 1,
  kAbandonedOrCreateFailed = 3,
  kAccessDenied = 5,
  kSetFailed = 6,
  kResetFailed = 7,
};

[[noreturn]] void RaiseEventError(uint32_t code, uint32_t line);
[[noreturn]] void RaiseWaitError(uint32_t code, uint32_t line);

}  // namespace quarn::threading

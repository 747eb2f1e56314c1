// The framework's thread pool object (interface id 61010): tasks posted to
// it run on its own threads, each through a task callback that the pool
// calls with the task's states; an optional pool callback hears the pool's
// own events. The pool is created as a child of another framework object
// (object-system slot 19, kind 0), configured through properties and closed
// through object-system slot 23, which waits for its running tasks.
//
// Choices the framework leaves open, made here once: the pool's own slots 0
// (post) and 9 (enumerate) with the arguments below; the task states 2
// (initialise), 3 (run the body) and 4 (completed); the pool event type 5,
// raised every "pool event period" milliseconds while the pool events are
// switched on; the meaning of each property below.
//
// Threading: the pool may be called from any thread; callbacks arrive on the
// pool's threads.
#pragma once

#include <cstdint>

#include "sdk/velda/object.h"

namespace velda {

constexpr uint32_t kIidThreadPool = 61010;
constexpr uint32_t kKindThreadPool = 0;

// Task states handed to a task callback, in the order they come.
constexpr uint32_t kTaskStateInit = 2;
constexpr uint32_t kTaskStateRun = 3;
constexpr uint32_t kTaskStateDone = 4;
// The pool event handed to the pool callback.
constexpr uint32_t kPoolEventType = 5;

// Pool properties.
constexpr uint32_t kPropPoolName = 0x2090100Eu;            // string: the pool's name
constexpr uint32_t kPropPoolThreads = 0x20401001u;         // 32-bit: threads the pool may run (kept; each task has its own)
constexpr uint32_t kPropPoolPriority = 0x20401002u;        // 4-byte buffer: thread priority class
constexpr uint32_t kPropPoolCallback = 0x20401008u;        // 4-byte buffer: the PoolCallback
constexpr uint32_t kPropPoolCallbackContext = 0x20C01009u; // pointer: the pool callback's context
constexpr uint32_t kPropPoolEventsOn = 0x20401000u;        // 32-bit: 1 raises pool events
constexpr uint32_t kPropPoolEventCount = 0x20401007u;      // 32-bit: kept, not interpreted
constexpr uint32_t kPropPoolEventPeriod = 0x20401005u;     // 32-bit: milliseconds between pool events

// The callbacks (C calling convention, like every framework callback).
using TaskCallback = result_t (*)(uint32_t state, uint32_t reserved1, uint32_t reserved2, void* context);
using PoolCallback = result_t (*)(uint32_t type, void* context);

// Reserved slots carry the interface's prefix so that an override never
// meets a reserved slot of the object-system interface by name and fills
// both.
class IThreadPool : public IObject {
 public:
  // 0: posts a task. The pool keeps a copy of the `contextSize` bytes at
  // `context` and hands the copy to every call of `callback`; `value` is the
  // task's posting value. *outTaskId receives the task's id.
  virtual result_t PostTask(uint32_t* outTaskId, TaskCallback callback, const void* context,
                            uint32_t contextSize, uint32_t value) = 0;
  virtual result_t PoolReserved1() = 0;  // 1
  virtual result_t PoolReserved2() = 0;  // 2
  virtual result_t PoolReserved3() = 0;  // 3
  virtual result_t PoolReserved4() = 0;  // 4
  virtual result_t PoolReserved5() = 0;  // 5
  virtual result_t PoolReserved6() = 0;  // 6
  virtual result_t PoolReserved7() = 0;  // 7
  virtual result_t PoolReserved8() = 0;  // 8
  // 9: enumerates the pool's tasks: `next` 0 gives the first, 1 the one
  // after the last given. *outContext receives the task's context copy and
  // *outTaskId (optional) its id; kErrNotFound past the last.
  virtual result_t EnumTasks(uint32_t next, void** outContext, uint32_t* outTaskId) = 0;

 protected:
  ~IThreadPool() = default;
};

static_assert(sizeof(IThreadPool) == sizeof(void*), "an interface is one table pointer");

}  // namespace velda

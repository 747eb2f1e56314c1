// The simulated framework's thread pool (interface 61010, any kind): each
// posted task runs on a thread of its own, which calls the task callback
// with the states 2, 3 and 4 in turn; while pool events are switched on
// (property 0x20401000 = 1 with a callback and a period), an event thread
// calls the pool callback with type 5 once every period, in the module's
// clock time. Closing the pool (object-system slot 23, also when its parent
// closes) stops the events and waits for every running task; under a
// stepped clock it keeps releasing the clock's sleepers while it waits, as a
// framework shutdown does, so a task parked in a long wait cannot hang it.
// A task that closes its own pool is not waited for: it runs on to its
// last state, and its thread is joined by the framework's next reset.
//
// Every pool slot is recorded as "pool.N" and can be forced (control.h).
// The properties stay in the plain table; the pool reads them when its
// creation finishes. The table of tasks, with the states each has been
// given, is kept for tests until the pool closes.
//
// Threading: any thread; the callbacks run on the pool's threads, never
// under the framework's state lock.
#pragma once

#include <cstdint>
#include <vector>

#include "testbed/velda/control.h"

namespace velda::testbed {

// The tasks of every live pool, in the order they were posted.
std::vector<PoolTaskInfo> PoolTaskInfos();

// Joins the threads of tasks that closed their own pool, so none outlives
// the test; not under the state lock, nor on such a thread.
void JoinOrphanedPoolTasks();

}  // namespace velda::testbed

// The stand-in's timer service (ruk::ITimerService), which service A
// registers: one thread per started runnable, waiting on the module's clock
// for each period or the cancel. Each thread holds a load of the module that
// it gives back with its very last instruction, so no unload can take the
// module's code from under a thread that still runs.
//
// Threading: any thread; the timer tables have a lock of their own, never
// held while a runnable runs or while a thread is joined.
#pragma once

#include "sdk/product/device_control.h"

namespace qvr::testbed {

// A new timer service with its one reference, or null.
ruk::ITimerService* NewTimerService();

// Cancels every timer and joins every thread but the caller's own (a reset
// from inside a runnable leaves that one among the ending timers).
void CancelAllTimers();

// Timers started and not cancelled.
int ActiveTimerCount();
// Cancelled timers whose thread was not waited for and still runs.
int RunningCancelledTimerCount();

}  // namespace qvr::testbed

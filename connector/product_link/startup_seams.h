// Test-only seams of the product link's start-up, installed like the clock
// (per module, not synchronised: install before start-up runs); production
// leaves them unset.
//
// - The creation hook is asked before each auxiliary object is created,
//   with the object's interface id: a negative answer makes that creation
//   fail with it, a positive one makes it succeed without an object, 0 lets
//   it run. (No framework call of the testbed can make a single one of the
//   nine creations fail: they share the platform locator's allocator.)
// - The event creator stands in for CreateEventW when start-up creates the
//   disconnect event, so that its failure can be shown.
#pragma once

#include <windows.h>

#include "ruk/interfaces.h"
#include "ruk/result.h"

namespace startup_seams {

using CreationHook = ruk::result_t (*)(ruk::iid_t iid);
using EventCreator = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                     LPCWSTR name);

// Null restores the default (no hook; CreateEventW). Each returns the previous one.
CreationHook SetCreationHook(CreationHook hook);
EventCreator SetEventCreator(EventCreator creator);

CreationHook GetCreationHook();
EventCreator GetEventCreator();

}  // namespace startup_seams

// The simulated product's Task Manager: the framework object behind every
// "TaskManager" proxy (one object per proxy, all over the same product
// tables). Its slots hand over to the profile tree, the services and the
// queue; messages sent to it and handler lists registered with it go to the
// product's message tables.
//
// Threading: any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velda::testbed {

// The interface id the simulated framework gives Task Manager proxies (its
// choice).
constexpr uint32_t kIidTaskManager = 0xFFFF0004u;

size_t StopRequests();

}  // namespace velda::testbed

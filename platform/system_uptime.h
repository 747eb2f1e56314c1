// The system uptime service that the platform service locator offers the
// product's components (system_services::ISystemUptime): time since the
// machine started, since it last woke from sleep, and since the interactive
// user of the process's session logged on, each in 100-nanosecond units.
//
// The power, session and logon queries go through qvrmain::SystemCalls, the
// tick count and the current time through the project's clock. The object
// holds no mutable state after construction: its slots may be called from any
// thread at the same time.
#pragma once

#include "ruk/interfaces.h"
#include "ruk/objptr.h"
#include "sdk/product/platform_services.h"

namespace qvrmain {

// Creates the service on the locator (its allocator holds the object's
// memory, its tracer gets the one line about a missing power function).
// Returns the factory's result; a negative result leaves the out object null.
ruk::result_t CreateSystemUptime(ruk::IServiceLocator* locator,
                                 ruk::objptr_t<system_services::ISystemUptime>& out);

}  // namespace qvrmain

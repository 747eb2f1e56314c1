// Service A of the stand-in: when created it finds the service registry on
// its locator and registers the environment, the object-factory service,
// the memory-cache manager, the recovery-data serializer and the timer
// service; it unregisters them and lets the registry go when destroyed.
//
// Threading: created and destroyed on any one thread at a time.
#pragma once

#include "ruk/interfaces.h"

namespace qvr::testbed {

// A new, registered service A in *object with its one reference; a failed
// registration gives its result and no object.
ruk::result_t NewServiceA(ruk::IServiceLocator* locator, ruk::IObject** object);

}  // namespace qvr::testbed

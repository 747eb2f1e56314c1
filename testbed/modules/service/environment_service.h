// The stand-in's environment service (environment::IEnvironment), which
// service A registers: "%Name%" in a text is replaced by the variable's
// value from the control's table; an unknown variable stays as written.
//
// Threading: any thread; the variables are read under the state's lock.
#pragma once

#include "sdk/product/platform_services.h"

namespace qvr::testbed {

// A new environment with its one reference, or null.
environment::IEnvironment* NewEnvironmentService();

}  // namespace qvr::testbed

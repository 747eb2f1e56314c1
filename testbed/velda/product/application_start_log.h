// How the simulated product's remote service locator
// (testbed/velda/product/remote_locator.h) hands out the application start
// log: it asks here for every service it does not hold itself.
//
// Threading: any thread.
#pragma once

#include <cstdint>

#include "ruk/interfaces.h"
#include "sdk/velda/results.h"

namespace velda::testbed {

// A new start log with one reference into *out when iid and sid name it;
// else 0x8000004C and *out untouched.
result_t GetAppStartLogService(ruk::iid_t iid, uint32_t sid, void** out);

}  // namespace velda::testbed

// How the simulated product's remote service locator
// (testbed/velda/product/remote_locator.h) hands out the threat manager and
// the threat operations (testbed/velda/product/threat_manager_control.h).
//
// Threading: any thread.
#pragma once

#include <cstdint>

#include "ruk/interfaces.h"
#include "sdk/velda/results.h"

namespace velda::testbed {

// A new manager or operations object with one reference into *out when iid
// and sid name it; else 0x8000004C and *out untouched.
result_t GetThreatService(ruk::iid_t iid, uint32_t sid, void** out);

}  // namespace velda::testbed

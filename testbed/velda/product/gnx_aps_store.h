// How the simulated product's remote service locator
// (testbed/velda/product/remote_locator.h) hands out the GNX store of APS
// objects (testbed/velda/product/gnx_aps_store_control.h).
//
// Threading: any thread.
#pragma once

#include <cstdint>

#include "ruk/interfaces.h"
#include "sdk/velda/results.h"

namespace velda::testbed {

// A new store object with one reference into *out when iid and sid name it;
// else 0x8000004C and *out untouched.
result_t GetGnxApsStoreService(ruk::iid_t iid, uint32_t sid, void** out);

}  // namespace velda::testbed

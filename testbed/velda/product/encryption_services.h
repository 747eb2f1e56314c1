// How the simulated product's remote service locator
// (testbed/velda/product/remote_locator.h) hands out the encryption services
// (testbed/velda/product/encryption_control.h): it asks here for every
// service it does not hold itself.
//
// Threading: any thread.
#pragma once

#include <cstdint>

#include "ruk/interfaces.h"
#include "sdk/velda/results.h"

namespace velda::testbed {

// A new service with one reference into *out when iid and sid name one;
// else 0x8000004C and *out untouched.
result_t GetEncryptionService(ruk::iid_t iid, uint32_t sid, void** out);

}  // namespace velda::testbed

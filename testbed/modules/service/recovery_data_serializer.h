// The stand-in's recovery-data serializer (control.h gives its byte form),
// which service A registers; its calls are counted and its result can be
// injected.
//
// Threading: any thread.
#pragma once

#include "sdk/product/encryption_services.h"

namespace qvr::testbed {

// A new serializer with its one reference, or null.
IRecoveryDataSerializer* NewRecoveryDataSerializer();

}  // namespace qvr::testbed

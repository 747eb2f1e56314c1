// The value objects, Params and values factory of the agent SDK stand-in.
// Internal to zqmxstd.dll (the interfaces are in sdk/agent/zqpar.h).
//
// Threading: reference counts are interlocked; one thread at a time per object
// for everything else.
#pragma once

#include "sdk/agent/zqpar.h"

namespace qvr::testbed::agent_sdk {

// A new empty Params with one reference.
ZQPAR::Params* NewParams();
// A new value of the given type code, holding that type's empty contents; null
// for a code outside 1 to 11.
ZQPAR::Value* NewValue(long type);

}  // namespace qvr::testbed::agent_sdk

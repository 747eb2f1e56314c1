// Thin helpers around ZQPAR::Params for the connector's own code: look up a
// child value (of a given type), view a value as binary with a fallback, and
// make an empty array value.
//
// Every value returned carries one reference that the caller owns (hold it in
// an SdkPtr with Attach). Nothing here throws for an absent value; the agent
// SDK's own errors (no memory) pass through.
//
// Threads: one thread at a time per Params, as the agent SDK requires.
#pragma once

#include "common/sdk_ptr.h"
#include "sdk/agent/zqpar.h"

namespace params_helpers {

// The child value of that name; null when params is null or it is absent. A
// null name looks up the empty name.
ZQPAR::Value* GetValue(ZQPAR::Params* params, const wchar_t* name);

// The child value of that name when it has that type code; else null.
ZQPAR::Value* GetValueOfType(ZQPAR::Params* params, const wchar_t* name, long type);

// value as a binary value when it is one; else the value fallback holds.
ZQPAR::BinaryValue* AsBinaryValue(ZQPAR::Value* value, const SdkPtr<ZQPAR::BinaryValue>& fallback);

// A new, empty array value made by the agent SDK's values factory.
ZQPAR::ArrayValue* CreateArrayValue();

}  // namespace params_helpers

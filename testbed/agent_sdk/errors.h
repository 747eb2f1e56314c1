// The error object of the agent SDK stand-in and its texts. Internal to
// zqmxstd.dll (the exported functions are declared in sdk/agent/zqerr.h).
//
// Threading: any thread.
#pragma once

#include "sdk/agent/zqerr.h"

namespace qvr::testbed::agent_sdk {

// How many narrow-text parameters the text of a code takes (1 for
// ZQSTDERR_INVALID_ARGUMENT, 0 for every other code).
unsigned long ParamCountOf(long code);

// A new error with one reference; param is used when the code takes one (null
// stands for an empty one). Gives null when an injected CreateError failure is
// due, as an SDK out of memory would.
ZQERR::Error* MakeError(const char* module, long code, const char* file, int line, const wchar_t* message,
                        const char* param);

}  // namespace qvr::testbed::agent_sdk

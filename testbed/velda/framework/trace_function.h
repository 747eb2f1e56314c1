// The framework's trace function (plug-in 1, id 0x5ec5256c): formats a
// printf-like narrow format with Microsoft semantics ("%s" narrow, "%S" and
// "%ws" wide, "%I64x" 64-bit) plus "%terr", a framework result printed as
// "0x%08x"; keeps every line with its level for tests; and hands it to the
// output callback held by the root's property 0x21f01000 when the level is
// within the root's trace level.
//
// Threading: any thread. The callback is called without the state lock.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/velda/api.h"
#include "testbed/velda/control.h"

namespace velda::testbed {

// The text of one trace call.
std::string FormatTraceText(const char* format, va_list args);

result_t TraceFunction(velda::IRoot* root, uint32_t level, const char* format, va_list args);

std::vector<TraceLine> KeptTraceLines();
void ClearKeptTraceLines();

}  // namespace velda::testbed

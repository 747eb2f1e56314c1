// The one binding through which record code, and the connector's trace entry,
// reach the Velda framework: the process-wide root pointer and the global
// `Trace` entry.
//
// Each module that links this unit holds its own copy. In the connector the
// framework loader sets `g_root` once integration loads the framework; in the
// simulated framework it points at that framework's own root. Until then it is
// null and every `Trace` call is dropped with 0x80000040.
//
// Threads: `g_root` is written once, before the threads that read it exist.
// `Trace` may be called from any thread and never throws.
#pragma once

#include <cstdint>

namespace velda {
// The framework root object; declared in full with the framework's headers.
class IRoot;
}  // namespace velda

// The framework's local root, null until the framework is loaded.
extern velda::IRoot* g_root;

// Result of a `Trace` call that could not reach the framework's trace function
// (no root yet, or the function cannot be had).
constexpr int32_t kTraceUnavailable = static_cast<int32_t>(0x80000040);

// The global trace entry: root, level, printf-like narrow format ("%terr"
// prints a framework result, "%S" a wide string) and its arguments. Returns
// the framework's result, or kTraceUnavailable.
int32_t Trace(velda::IRoot* root, uint32_t level, const char* format, ...);

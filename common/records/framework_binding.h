// The one binding through which record code, and the connector's trace entry,
// reach the Velda framework: the process-wide root pointer, the framework
// functions resolved lazily through it, and the global `Trace` entry.
//
// Each module that links this unit holds its own copy. `g_root` is written
// only through BindFramework: in the connector by the framework loader, which
// binds the root when it has initialised the framework and unbinds it when it
// de-initialises it; in the simulated framework to that framework's own root;
// in tests by their binding guard. While it is null every `Trace` call is
// dropped with 0x80000040.
//
// Threads: `g_root` is written before the threads that read it exist and
// after they are gone.
// A lazily resolved function is filled on first use without a lock: two
// threads resolving it at once both write the same value. `Trace` may be
// called from any thread and never throws.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdk/velda/api.h"
#include "sdk/velda/results.h"
#include "sdk/velda/root.h"

// The framework's local root, null until the framework is loaded.
extern velda::IRoot* g_root;

// Result of a `Trace` call that could not reach the framework's trace function
// (no root yet, or the function cannot be had).
constexpr int32_t kTraceUnavailable = velda::kErrUnexpected;

// The global trace entry: root, level, printf-like narrow format ("%terr"
// prints a framework result, "%S" a wide string) and its arguments. Returns
// the framework's result, or kTraceUnavailable.
int32_t Trace(velda::IRoot* root, uint32_t level, const char* format, ...);

namespace velda {

// A framework function resolved on first use: `function` is the variable the
// root fills (root slot 14 with its address, the plug-in, the id, the flags).
struct LazyFunction {
  void* function;
  uint32_t pluginId;
  uint32_t functionId;
  uint32_t flags;
};

// The function, resolved first when it is still null and `g_root` is set;
// null when it cannot be had.
void* Resolve(LazyFunction& lazy);
template <class Fn>
Fn ResolveAs(LazyFunction& lazy) {
  return reinterpret_cast<Fn>(Resolve(lazy));
}

// Forgets every resolved function, so a test can watch the resolution again.
void ForgetLazyFunctions();

}  // namespace velda

namespace qvr::records {

// Sets `g_root` (null unbinds) and forgets every resolved function and every
// type size kept.
void BindFramework(velda::IRoot* root);

}  // namespace qvr::records

// The lazily resolved functions (types in sdk/velda/api.h where callers fix them).
extern velda::LazyFunction g_vdStrImport;          // StrImportFn, plug-in 38
extern velda::LazyFunction g_vdStrCompare;         // StrCompareFn, plug-in 38
extern velda::LazyFunction g_vdStrFindOneOf;       // StrFindOneOfFn, plug-in 38
extern velda::LazyFunction g_vdStrFind;            // StrFindFn, plug-in 38
extern velda::LazyFunction g_vdCodePageConvert;    // CodePageConvertFn, plug-in 38
extern velda::LazyFunction g_vdToLower;            // ToLowerFn, plug-in 38
extern velda::LazyFunction g_vdRewriteText;        // ToLowerFn's form, plug-in 38: rewrites text in place
extern velda::LazyFunction g_vdDateTimeNow;        // DateTimeNowFn, plug-in 5
extern velda::LazyFunction g_vdTrace;              // TraceFn, plug-in 1, flags 2
extern velda::LazyFunction g_vdTextFormat;         // plug-in 1, flags 2
extern velda::LazyFunction g_vdDateTimeFromParts;  // plug-in 1

// Import row 58, filled with the connector's import table: the framework's
// size of a simple field type.
extern velda::SimpleTypeSizeFn g_vdSimpleTypeSize;

// The sizes of the simple types (ids 0 to 0x42) the bound framework gave,
// 0 while not asked: kept by qvr::records::SimpleTypeSize.
constexpr uint32_t kSimpleTypeIds = 0x43;
extern std::atomic<uint32_t> g_vdSimpleTypeSizes[kSimpleTypeIds];

// The simulated framework's bookkeeping: one lock over all its state, the
// record of every call made into it, the faults a test plans ("make the
// second call of sys.58 return X"), and the hooks through which each part of
// the framework resets its state and reports what a test left behind.
//
// Operation names: "api.N" (API table entry N), "root.N" (root slot N),
// "sys.N" (object-system slot N), "func.P.IIIIIIII" (function of plug-in P,
// id in 8 lower-case hex digits), or the export's name ("VDGetObjectProxy").
//
// Threading: every function takes the state lock itself. Code of the
// framework holds the lock while it works on its tables and never while it
// calls out (callbacks, the connector's functions).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/velda/results.h"
#include "testbed/velda/control.h"

namespace velda::testbed {

// The lock over all of the simulated framework's state.
std::recursive_mutex& StateLock();
using StateGuard = std::lock_guard<std::recursive_mutex>;

// The framework's boundary towards its callers: an exception raised inside
// (an allocation that failed) comes out as 0x80000041.
template <class F>
result_t Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return kErrOutOfMemory;
  }
}

// Records a call of `op` and answers whether a planned fault forces its
// result: true and *forced set when one does.
bool EnterCall(const std::string& op, const void* object, std::initializer_list<uint32_t> args,
               const std::string& text, result_t* forced);

// Calls the simulated product makes into its own framework while it answers
// a call (the entry object it builds for the caller) are its own work, not
// calls it was asked: while one of these lives on a thread, that thread's
// calls are neither recorded nor faulted. Other threads' calls are untouched,
// so a fault planned for the caller still reaches it as its call's answer.
class OwnCalls {
 public:
  OwnCalls();
  ~OwnCalls();
  OwnCalls(const OwnCalls&) = delete;
  OwnCalls& operator=(const OwnCalls&) = delete;
};

// Operation names.
std::string ApiOp(int entry);
std::string RootOp(int slot);
std::string SysOp(int slot);
std::string FunctionOp(uint32_t pluginId, uint32_t functionId);

// Call log and fault plan (the control interface's part).
// A fault with `callers` counts only the calls of `op` from that stack.
void PlanFault(const std::string& op, const std::vector<const void*>& callers, result_t result, int skip, int times);
void PlanCountSkew(const std::string& op, int32_t delta, int skip, int times);
// What this call of `op` adds to the byte count it reports (0 when nothing is
// planned); every call of an op that reports a count asks once.
int32_t TakeCountSkew(const std::string& op);
void ClearFaults();
std::vector<CallRecord> CallLog();
size_t CountCalls(const std::string& op);
size_t CallLogLength();
void ClearCallLog();
// Whether calls are logged (on after every reset); faults are planned either way.
void SetCallLogging(bool on);

// Each part of the framework registers how it forgets its state between
// tests and how it reports what a test left behind (one text per problem).
using ResetHook = void (*)();
using LeakCheck = void (*)(std::vector<std::string>& problems);
struct StateHooks {
  StateHooks(ResetHook reset, LeakCheck leaks);
};
void RunResetHooks();
std::vector<std::string> RunLeakChecks();

}  // namespace velda::testbed

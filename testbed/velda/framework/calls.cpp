#include "testbed/velda/framework/calls.h"

#include <windows.h>

#include <cstdio>
#include <utility>

namespace velda::testbed {
namespace {

// A planned change to the calls of one op: after `skip` calls, the next
// `times` (-1: every call after the skipped ones) get `value`.
template <class Value>
struct Plan {
  std::string op;
  Value value;
  int skip;
  int times;
  std::vector<const void*> callers;  // empty: calls from anywhere
};

// What the plans give this call of `op` from `callers` (each plan of the op
// and, if it names one, of that stack counts it); null when none does.
template <class Value>
const Value* Take(std::vector<Plan<Value>>& plans, const std::string& op,
                  const std::vector<const void*>& callers = {}) {
  for (Plan<Value>& plan : plans) {
    if (plan.op != op || (!plan.callers.empty() && plan.callers != callers)) continue;
    if (plan.skip > 0) {
      --plan.skip;
      continue;
    }
    if (plan.times == 0) continue;
    if (plan.times > 0) --plan.times;
    return &plan.value;
  }
  return nullptr;
}

struct CallState {
  std::vector<CallRecord> log;
  bool logging = true;
  std::vector<Plan<result_t>> faults;  // forced results
  std::vector<Plan<int32_t>> skews;    // added to reported byte counts
};

// Tests are short; the bound only protects a long demo run.
constexpr size_t kMaxLoggedCalls = 200000;
// Deeper than any stack from the framework's entry through the connector to
// the agent's call or the thread's start.
constexpr ULONG kCallerFrames = 128;

CallState& State() {
  static CallState* state = new CallState;
  return *state;
}

std::vector<std::pair<ResetHook, LeakCheck>>& Hooks() {
  static auto* hooks = new std::vector<std::pair<ResetHook, LeakCheck>>;
  return *hooks;
}

}  // namespace

std::recursive_mutex& StateLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

static thread_local int t_ownCalls = 0;

OwnCalls::OwnCalls() { ++t_ownCalls; }
OwnCalls::~OwnCalls() { --t_ownCalls; }

bool EnterCall(const std::string& op, const void* object, std::initializer_list<uint32_t> args,
               const std::string& text, result_t* forced) {
  if (t_ownCalls > 0) return false;
  StateGuard guard(StateLock());
  CallState& state = State();
  const bool logged = state.logging && state.log.size() < kMaxLoggedCalls;
  bool placed = false;
  for (const Plan<result_t>& plan : state.faults) placed = placed || (plan.op == op && !plan.callers.empty());
  // Walked into the heap: a frame array here would weigh on every caller's
  // stack.
  std::vector<const void*> callers;
  if (logged || placed) {
    callers.resize(kCallerFrames);
    callers.resize(::RtlCaptureStackBackTrace(0, kCallerFrames, const_cast<void**>(callers.data()), nullptr));
  }
  const result_t* result = Take(state.faults, op, callers);
  if (logged) state.log.push_back(CallRecord{op, object, args, text, std::move(callers), ::GetCurrentThreadId()});
  if (result == nullptr) return false;
  *forced = *result;
  return true;
}

std::string ApiOp(int entry) { return "api." + std::to_string(entry); }
std::string RootOp(int slot) { return "root." + std::to_string(slot); }
std::string SysOp(int slot) { return "sys." + std::to_string(slot); }
std::string FunctionOp(uint32_t pluginId, uint32_t functionId) {
  char text[32];
  std::snprintf(text, sizeof text, "func.%u.%08x", static_cast<unsigned>(pluginId),
                static_cast<unsigned>(functionId));
  return text;
}

void PlanFault(const std::string& op, const std::vector<const void*>& callers, result_t result, int skip, int times) {
  StateGuard guard(StateLock());
  State().faults.push_back(Plan<result_t>{op, result, skip, times, callers});
}

void PlanCountSkew(const std::string& op, int32_t delta, int skip, int times) {
  StateGuard guard(StateLock());
  State().skews.push_back(Plan<int32_t>{op, delta, skip, times, {}});
}

int32_t TakeCountSkew(const std::string& op) {
  StateGuard guard(StateLock());
  const int32_t* delta = Take(State().skews, op);
  return delta != nullptr ? *delta : 0;
}

void ClearFaults() {
  StateGuard guard(StateLock());
  State().faults.clear();
  State().skews.clear();
}

std::vector<CallRecord> CallLog() {
  StateGuard guard(StateLock());
  return State().log;
}

size_t CountCalls(const std::string& op) {
  StateGuard guard(StateLock());
  size_t n = 0;
  for (const CallRecord& call : State().log) n += call.op == op;
  return n;
}

size_t CallLogLength() {
  StateGuard guard(StateLock());
  return State().log.size();
}

void ClearCallLog() {
  StateGuard guard(StateLock());
  State().log.clear();
}

void SetCallLogging(bool on) {
  StateGuard guard(StateLock());
  State().logging = on;
}

StateHooks::StateHooks(ResetHook reset, LeakCheck leaks) {
  StateGuard guard(StateLock());
  Hooks().emplace_back(reset, leaks);
}

void RunResetHooks() {
  StateGuard guard(StateLock());
  for (auto& hook : Hooks())
    if (hook.first) hook.first();
}

std::vector<std::string> RunLeakChecks() {
  StateGuard guard(StateLock());
  std::vector<std::string> problems;
  for (auto& hook : Hooks())
    if (hook.second) hook.second(problems);
  return problems;
}

}  // namespace velda::testbed

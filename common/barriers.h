// The barriers at the edges where exceptions must stop: one function per
// policy, so each boundary says which policy it follows and none writes its
// own catch blocks.
//
//   RaiseToAgent       agent-facing methods: an agent error passes untouched,
//                      anything else becomes one (no memory 1183, the rest
//                      1182).
//   RaiseToAgentUnavailableOn<Failures...>
//                      agent-facing methods of a product concern: as
//                      RaiseToAgent, except that the exception types the
//                      concern lists (its own failures of the product, such
//                      as a failed framework call) become 1195. The concern
//                      names its instance in its own header, so this one
//                      learns no concern's types.
//   SwallowAndTrace    exports and stops: nothing escapes; what was caught is
//                      traced at level 300 under the caller's name (none for
//                      a null name: the trace path itself) and the fallback
//                      value is returned.
//   ReportAgentError   calls into the agent whose errors the caller reports
//                      and turns into its own failure value (the converter,
//                      event publishing): the error goes to ZQERR::SayFailure
//                      (a null error is replaced by a new 1183), its text is
//                      optionally traced, it is released, and the failure
//                      value is returned. Other exceptions pass.
//   CallbackBarrier    callbacks handed to Win32 or the framework and thread
//                      procedures: nothing unwinds into the foreign frame;
//                      what was caught is traced at level 300.
//
// The framework boundary of ruk code keeps ruk's own barrier
// (ruk::detail::ResultBarrier, which maps exceptions to ruk results).
//
// Threading: no state; any thread. Traces go through `Trace` (dropped while
// there is no framework root).
#pragma once

#include <exception>
#include <new>
#include <utility>

#include "common/agent_errors.h"
#include "common/records/framework_binding.h"
#include "sdk/agent/zqerr.h"

namespace qvr::barriers {

// Where a barrier reports from: the source position of the call.
struct Place {
  const char* file;
  int line;
};
#define QVR_HERE (::qvr::barriers::Place{__FILE__, __LINE__})

namespace detail {

// Traces the exception in flight at level 300 as "<where>: <what>" (nothing
// for a null name) and releases a caught agent error. Called only from a
// catch handler; never throws.
inline void TraceCurrentException(const char* where) noexcept {
  try {
    try {
      throw;
    } catch (ZQERR::Error* error) {
      AgentErrorOwner owned(error);
      if (where != nullptr) Trace(g_root, 300, "%s: agent error %d", where, error != nullptr ? error->GetId() : 0L);
    } catch (const std::exception& e) {
      if (where != nullptr) Trace(g_root, 300, "%s: %s", where, e.what());
    } catch (...) {
      if (where != nullptr) Trace(g_root, 300, "%s: unknown exception", where);
    }
  } catch (...) {
    // A trace never takes its caller down.
  }
}

// Raises the exception in flight, which is no agent error, as the agent
// error its type gives: one of Failures 1195, exhausted memory 1183, anything
// else 1182. Called only from a catch handler.
template <class... Failures>
struct RaiseAsAgentError;

template <>
struct RaiseAsAgentError<> {
  [[noreturn]] static void Caught() {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_NO_MEMORY);
    } catch (...) {
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
    }
  }
};

template <class First, class... Rest>
struct RaiseAsAgentError<First, Rest...> {
  [[noreturn]] static void Caught() {
    try {
      throw;
    } catch (const First&) {
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_PRODUCT_UNAVAILABLE);
    } catch (...) {
      RaiseAsAgentError<Rest...>::Caught();
    }
  }
};

}  // namespace detail

template <class... Failures, class Operation>
auto RaiseToAgentUnavailableOn(Operation&& operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (ZQERR::Error*) {
    throw;
  } catch (...) {
    detail::RaiseAsAgentError<Failures...>::Caught();
  }
}

template <class Operation>
auto RaiseToAgent(Operation&& operation) -> decltype(operation()) {
  return RaiseToAgentUnavailableOn<>(std::forward<Operation>(operation));
}

template <class Result, class Operation>
Result SwallowAndTrace(const char* where, Result fallback, Operation&& operation) noexcept {
  try {
    return operation();
  } catch (...) {
    detail::TraceCurrentException(where);
  }
  return fallback;
}

template <class Operation>
void SwallowAndTrace(const char* where, Operation&& operation) noexcept {
  try {
    operation();
  } catch (...) {
    detail::TraceCurrentException(where);
  }
}

// `traceFormat` (null for none) is traced at level 300 with the error's text
// as its one "%ws" argument.
template <class Result, class Operation>
Result ReportAgentError(Place place, const char* traceFormat, Result failure, Operation&& operation) {
  try {
    return operation();
  } catch (ZQERR::Error* caught) {
    AgentErrorOwner error(caught);
    if (!error) error.reset(ZQERR_CreateError("ZQSTD", ZQSTDERR_NO_MEMORY, place.file, place.line, nullptr));
    ZQERR::SayFailure(5, error.get(), L"", place.file, place.line);
    if (traceFormat != nullptr) Trace(g_root, 300, traceFormat, error ? error->GetMsg() : L"");
    return failure;
  }
}

template <class Operation>
void CallbackBarrier(const char* where, Operation&& operation) noexcept {
  SwallowAndTrace(where, std::forward<Operation>(operation));
}

}  // namespace qvr::barriers

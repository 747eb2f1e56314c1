// Raising agent errors at the agent boundary, and the barrier every
// agent-facing method ends in.
//
// Every failure the connector reports to the agent is an agent SDK error
// thrown by ZQERR_throwError with the module "ZQSTD", no message, the source
// file and line of the raising statement and, for 1187 only, the argument's
// name. The agent catches it as a ZQERR::Error*.
//
// Threads: any thread. Raising never returns.
#pragma once

#include "sdk/agent/zqerr.h"

namespace agent_errors {

[[noreturn]] void Raise(long code, const char* file, int line);
// ZQSTDERR_INVALID_ARGUMENT naming the argument.
[[noreturn]] void RaiseInvalidArgument(const char* argument, const char* file, int line);

// Lets an agent error pass to the agent untouched and turns anything else
// that escaped the operation into one: no memory becomes 1183, the rest 1182.
template <class Operation>
auto Barrier(Operation&& operation) -> decltype(operation());

}  // namespace agent_errors

#define QVR_RAISE_AGENT_ERROR(code) ::agent_errors::Raise((code), __FILE__, __LINE__)
#define QVR_RAISE_INVALID_ARGUMENT(name) ::agent_errors::RaiseInvalidArgument((name), __FILE__, __LINE__)

#include <new>

namespace agent_errors {

template <class Operation>
auto Barrier(Operation&& operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (ZQERR::Error*) {
    throw;
  } catch (const std::bad_alloc&) {
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_NO_MEMORY);
  } catch (...) {
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
  }
}

}  // namespace agent_errors

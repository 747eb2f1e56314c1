// Raising agent errors at the agent boundary, and the owner of a caught one.
//
// Every failure the connector reports to the agent is an agent SDK error
// thrown by ZQERR_throwError with the module "ZQSTD", no message, the source
// file and line of the raising statement and, for 1187 only, the argument's
// name. The agent catches it as a ZQERR::Error*.
//
// Threads: any thread. Raising never returns.
#pragma once

#include "common/owner.h"
#include "sdk/agent/zqerr.h"

namespace agent_errors {

[[noreturn]] void Raise(long code, const char* file, int line);
// ZQSTDERR_INVALID_ARGUMENT naming the argument.
[[noreturn]] void RaiseInvalidArgument(const char* argument, const char* file, int line);

}  // namespace agent_errors

namespace qvr::owner_traits {
// A caught agent error: the catcher holds its one reference.
struct AgentError {
  using Type = ZQERR::Error*;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type e) noexcept { return e != nullptr; }
  static void Close(Type e) noexcept { e->Release(); }
};
}  // namespace qvr::owner_traits

using AgentErrorOwner = qvr::Owner<qvr::owner_traits::AgentError>;

#define QVR_RAISE_AGENT_ERROR(code) ::agent_errors::Raise((code), __FILE__, __LINE__)
#define QVR_RAISE_INVALID_ARGUMENT(name) ::agent_errors::RaiseInvalidArgument((name), __FILE__, __LINE__)

/*
 * Throws through ZQERR_throwError with the caller's file and line, which the header's macros
 * capture where they are expanded.
 */
#include "common/agent_errors.h"

namespace agent_errors {

void Raise(long code, const char* file, int line) {
  ZQERR_throwError("ZQSTD", code, file, line, nullptr);
}

void RaiseInvalidArgument(const char* argument, const char* file, int line) {
  ZQERR_throwError("ZQSTD", ZQSTDERR_INVALID_ARGUMENT, file, line, nullptr, argument);
}

}  // namespace agent_errors

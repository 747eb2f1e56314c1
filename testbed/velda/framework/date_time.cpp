// The framework's current date-time (plug-in 5, id 0x3a5a2bbe): the module's
// clock as 10-nanosecond units since 0001-01-01. Recorded as
// "func.5.3a5a2bbe" and can be forced.
#include <windows.h>

#include "common/clock.h"
#include "sdk/velda/ids.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/functions.h"

namespace velda::testbed {
namespace {

constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;   // 100-ns units since 1601
constexpr uint64_t kDateTimeUnixEpoch = 6213559680000000000ULL;  // 10-ns units since 0001

result_t DateTimeNow(uint64_t* out) {
  result_t forced;
  if (EnterCall(FunctionOp(kPluginSystem, kFnDateTimeNow), out, {}, "", &forced)) return forced;
  if (!out) return kErrInvalidArgument;
  FILETIME now = {};
  qvr::GetClock().SystemTimeAsFileTime(&now);
  uint64_t fileTime = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  *out = kDateTimeUnixEpoch + (fileTime - kFileTimeUnixEpoch) * 10;
  return kOk;
}

FunctionRegistrar g_now(kPluginSystem, kFnDateTimeNow, &DateTimeNow);

}  // namespace
}  // namespace velda::testbed

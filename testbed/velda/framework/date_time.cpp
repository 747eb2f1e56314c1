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

// Composes a date-time from (day, month, year, hour, minute, second,
// millisecond); parts Win32 cannot place give 0x80000046 and leave the
// date-time as it was. Recorded as "func.1.0e262b4f".
result_t DateTimeFromParts(uint64_t* dateTime, int32_t day, int32_t month, int32_t year, int32_t hour, int32_t minute,
                           int32_t second, int32_t millisecond) {
  result_t forced;
  if (EnterCall(FunctionOp(kPluginCore, kFnDateTimeFromParts), dateTime, {}, "", &forced)) return forced;
  if (!dateTime) return kErrInvalidArgument;
  if (year < 1601 || year > 30827) {
    // Before the Win32 epoch: counted by days from 0001-01-01 (proleptic Gregorian).
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return kErrInvalidArgument;
    auto daysFromCivil = [](int64_t y, int64_t m, int64_t d) {
      y -= m <= 2;
      const int64_t era = (y >= 0 ? y : y - 399) / 400;
      const int64_t yoe = y - era * 400;
      const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
      const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
      return era * 146097 + doe - 719468;  // days since 1970-01-01
    };
    const int64_t days = daysFromCivil(year, month, day) - daysFromCivil(1, 1, 1);
    const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    *dateTime = static_cast<uint64_t>(seconds) * 100000000ULL + static_cast<uint64_t>(millisecond) * 100000ULL;
    return kOk;
  }
  SYSTEMTIME parts = {};
  parts.wYear = static_cast<WORD>(year);
  parts.wMonth = static_cast<WORD>(month);
  parts.wDay = static_cast<WORD>(day);
  parts.wHour = static_cast<WORD>(hour);
  parts.wMinute = static_cast<WORD>(minute);
  parts.wSecond = static_cast<WORD>(second);
  parts.wMilliseconds = static_cast<WORD>(millisecond);
  FILETIME fileTime;
  if (!::SystemTimeToFileTime(&parts, &fileTime)) return kErrInvalidArgument;
  const uint64_t value = (uint64_t{fileTime.dwHighDateTime} << 32) | fileTime.dwLowDateTime;
  *dateTime = kDateTimeUnixEpoch + (value - kFileTimeUnixEpoch) * 10;
  return kOk;
}

FunctionRegistrar g_fromParts(kPluginCore, kFnDateTimeFromParts, &DateTimeFromParts);

}  // namespace
}  // namespace velda::testbed

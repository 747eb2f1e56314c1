// Texts and times the framework works out for the connector: the expansion of
// %variables% by the product (a root message carrying a string object) and
// the framework's current date-time and its conversion to agent seconds.
//
// Everything goes through `g_root`; without a root nothing expands. Callable
// from any thread once the framework is loaded.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "sdk/velda/api.h"

// The root message that expands the %variables% of a string object's text.
constexpr uint32_t kMsgClassExpandEnvironment = 0x7cf3d716u;
constexpr uint32_t kMsgExpandEnvironmentString = 0x4eed86cau;

// `out` receives the expansion of the narrow text (a null text clears it);
// when the product does not answer the message with 1, `out` ends up empty.
// Returns the message's result.
velda::result_t ExpandEnvironmentStringTo(const char* text, cRecString& out);

// The expansion of the narrow text; the text itself when nothing expands.
cRecString ExpandEnvironmentString(const char* text);

// The expansion of the wide text read as a decimal number (0 when it is none).
long ExpandEnvironmentNumber(const wchar_t* text);

// The framework function filling a framework date-time with the current time,
// resolved on first use; null when the framework cannot give it.
velda::DateTimeNowFn GetVeldaNowFunction();

// A framework date-time (10-ns units since 0001-01-01) as seconds since 1970:
// 0 stays 0, a time outside 1970 to 2038 gives 0x7FFFFFFF.
int32_t VeldaDateTimeToUnixTime(uint64_t dateTime);

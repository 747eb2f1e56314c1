#include "connector/encryption/callback_trace.h"

#include <cstdarg>
#include <cwchar>

#include "common/records/framework_binding.h"

namespace connector::encryption_common {

void TraceCallbackMessage(std::uint32_t level, const char* lineFormat, const wchar_t* messageFormat, ...) noexcept {
  try {
    wchar_t message[512];
    va_list args;
    va_start(args, messageFormat);
    // msvcrt's formatter: the Microsoft meaning of the conversions. A
    // truncated message is still terminated and traced.
    const int written = ::_vsnwprintf(message, sizeof(message) / sizeof(message[0]) - 1, messageFormat, args);
    va_end(args);
    message[written < 0 ? sizeof(message) / sizeof(message[0]) - 1 : written] = L'\0';
    Trace(g_root, level, lineFormat, message);
  } catch (...) {
    // A trace never takes the operation down.
  }
}

}  // namespace connector::encryption_common

// The encryption callback's traces: one line format per function, of the
// shape "CON\t[<function>] %S", filled with a message built from a wide
// format with the platform's (Microsoft) semantics: "%s" there is a wide
// text, "%d" an int. A message that cannot be built (a format error, a
// message past the buffer) is traced as far as it was built; nothing
// escapes to the caller.
//
// Threading: no state; any thread.
#pragma once

#include <cstdint>

namespace connector::encryption_common {

void TraceCallbackMessage(std::uint32_t level, const char* lineFormat, const wchar_t* messageFormat, ...) noexcept;

}  // namespace connector::encryption_common

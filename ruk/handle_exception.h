// The framework boundary's barrier: ruk::HandleCurrentException turns the
// exception in flight into a result and traces it through the locator's
// tracer at level 300 (prefix + text). Call it only inside a catch-all
// handler. An exception of a type it does not know (neither the ruk family
// nor a standard exception) continues to its caller.
//
// Threading: no shared state; any thread.
#pragma once

#include <string>

#include "ruk/exception.h"
#include "ruk/interfaces.h"
#include "ruk/result.h"

namespace ruk {

// Without a locator (or when it has no tracer) nothing is traced; a null
// prefix counts as empty.
result_t HandleCurrentException(IServiceLocator* locator = nullptr, const char* prefix = nullptr);

namespace detail {

constexpr std::uint32_t kExceptionTraceLevel = 300;

// The full texts of the exception and each nested one, narrowed in the
// current C locale ("<Exception display text conversion error>" for a part
// that does not narrow) and joined with ";".
std::string GetDisplayText(const Exception& exception);

}  // namespace detail
}  // namespace ruk

namespace ruk {
namespace detail {

// The barrier of one framework-facing call: runs f (returning a result) and
// turns any exception into the result HandleCurrentException gives, or into
// 0x80000072 for a type it lets through. Never throws.
template <class F>
result_t ResultBarrier(IServiceLocator* locator, const char* prefix, F&& f) noexcept {
  try {
    try {
      return f();
    } catch (...) {
      return HandleCurrentException(locator, prefix);
    }
  } catch (...) {
    return eUnknownException;
  }
}

}  // namespace detail
}  // namespace ruk

/*
 * Throws each error around a new context whose single reference the error adopts, so the context
 * goes with the last copy. The empty description is left out of the text.
 */
#include "quarn/threading_error.h"

namespace quarn::threading {

void RaiseEventError(uint32_t code, uint32_t line) {
  throw EventError(detail::MakeErrorContext("quarn::threading::EventError", 0, code, std::string(),
                                            "src\\threading\\windows\\Event", line));
}

void RaiseWaitError(uint32_t code, uint32_t line) {
  throw WaitError(detail::MakeErrorContext("quarn::threading::WaitError", 0, code, std::string(),
                                           "o:\\quarn\\src\\threading\\windows\\WaitObjectImpl",
                                           line));
}

}  // namespace quarn::threading

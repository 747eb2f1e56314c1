/*
 * Formats the place of a failed check and builds the violation exceptions' text on it.
 */
#include "common/code_contracts.h"

namespace code_contracts {
namespace {

// Appending a null const char* to a std::string is undefined, so a null text is swapped for an
// empty one.
const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

std::string FormatSourceInfo(const SourceInfo& where) {
  return std::string("Violated argument '") + OrEmpty(where.expression) + "' at " + OrEmpty(where.function) + " at " +
         OrEmpty(where.file) + ":" + std::to_string(where.line);
}

ContractViolationException::ContractViolationException(const SourceInfo& where, const std::string& message)
    : std::runtime_error("Contract Violation! " + FormatSourceInfo(where) + "Description: " + message),
      m_where(where),
      m_message(message) {}

ContractViolationException::~ContractViolationException() = default;

InvariantViolationException::~InvariantViolationException() = default;

}  // namespace code_contracts

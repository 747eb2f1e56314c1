// Contract checks: the place of a failed check (SourceInfo), the record a
// throwing result check is handed (ResultCheck), and the exceptions that carry
// the place and a description. ContractViolationException builds its what()
// text once, at construction; descendants add nothing but their type, so a
// handler of the base keeps place and message of whatever it caught.
//
// Place texts are the caller's static strings (string literals,
// __PRETTY_FUNCTION__): the exception keeps the pointers, not copies.
//
// Threading: plain values; an exception belongs to whoever caught it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace code_contracts {

struct SourceInfo {
  const char* expression;  // the checked expression or argument name
  const char* function;    // the full signature of the checking function
  const char* file;        // source path without its extension
  int32_t line;
};

struct ResultCheck {
  int32_t result;  // a framework result
  SourceInfo where;
};

// "Violated argument '<expression>' at <function> at <file>:<line>"; a null
// text prints as an empty one.
std::string FormatSourceInfo(const SourceInfo& where);

class ContractViolationException : public std::runtime_error {
 public:
  // what(): "Contract Violation! " + FormatSourceInfo(where) + "Description: "
  // + message.
  ContractViolationException(const SourceInfo& where, const std::string& message);
  ContractViolationException(const ContractViolationException&) = default;
  ContractViolationException& operator=(const ContractViolationException&) = default;
  ~ContractViolationException() override;

  const SourceInfo& where() const noexcept { return m_where; }
  const std::string& message() const noexcept { return m_message; }

 private:
  SourceInfo m_where;
  std::string m_message;
};

class InvariantViolationException : public ContractViolationException {
 public:
  using ContractViolationException::ContractViolationException;
  ~InvariantViolationException() override;
};

}  // namespace code_contracts

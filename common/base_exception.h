// connector_helpers::BaseException: what the packers and the encryption
// helpers throw when a framework call fails. It carries only a text; callers
// put the failing result into the message themselves ("%s. Error: %08X").
//
// Threading: a plain value.
#pragma once

#include <exception>
#include <string>

namespace connector_helpers {

class BaseException : public std::exception {
 public:
  // "Exception occurred at <file>(<line>): <message>", or without ": <message>"
  // when the message is empty.
  BaseException(const std::string& message, const char* file, int line);
  BaseException(const BaseException&) = default;
  BaseException& operator=(const BaseException&) = default;
  ~BaseException() override;

  const char* what() const noexcept override { return m_text.c_str(); }

 private:
  std::string m_text;
};

}  // namespace connector_helpers

// The exception family of the ruk framework, rooted at ruk::Exception: the
// throw site (file, line, function), a wide message and an optional nested
// exception; ruk::ResultCodeException and its subclasses add the failing
// result. GetFullText gives the text traces show:
//   file "(" line ") " ["In function '" function "' "] what() " - " description()
// A result check that fails throws ruk::InvalidResultException whose message
// is the expression under test (ruk::detail::ThrowFailedResult).
//
// Threading: exceptions are plain objects owned by whoever caught them.
#pragma once

#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "ruk/basic_string.h"
#include "ruk/result.h"

namespace ruk {

class Exception : public std::exception {
 public:
  Exception(const char* file, std::int32_t line, const char* function, const string16_t& message);
  Exception(const Exception& other);
  Exception& operator=(const Exception&) = delete;
  ~Exception() override;

  // what() keeps the standard exception's default text.
  // A new string: by default a copy of the message, with its allocator.
  virtual string16_t description() const;
  // Throws a copy typed as the class named in its ExceptionBase.
  [[noreturn]] virtual void rethrow() const = 0;
  // A heap copy typed the same way.
  virtual Exception* clone() const = 0;

  // Throws std::bad_cast ("bad cast") when the file or what() does not widen.
  string16_t GetFullText() const;

  const char* file() const noexcept { return m_file; }
  std::int32_t line() const noexcept { return m_line; }
  const char* function() const noexcept { return m_function; }
  const string16_t& message() const noexcept { return m_message; }
  void set_message(const string16_t& message) { m_message = message; }
  const Exception* nested() const noexcept { return m_nested; }
  // Keeps a clone of the exception as the nested one.
  void set_nested(const Exception& nested);

 private:
  const char* m_file;
  std::int32_t m_line;
  const char* m_function;
  string16_t m_message;
  Exception* m_nested = nullptr;
};

// Gives Derived its rethrow and clone.
template <class Derived, class Base>
class ExceptionBase : public Base {
 public:
  using Base::Base;

  [[noreturn]] void rethrow() const override { throw static_cast<const Derived&>(*this); }
  Exception* clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
};

class ResultCodeException : public ExceptionBase<ResultCodeException, Exception> {
 public:
  ResultCodeException(const char* file, std::int32_t line, const char* function, const string16_t& message,
                      result_t code);

  const char* what() const noexcept override;
  // The message, ": " when it is not empty, "0x" and the code as eight
  // lower-case hexadecimal digits, " (", the code's text, ")".
  string16_t description() const override;

  result_t code() const noexcept { return m_code; }

 private:
  result_t m_code;
};

// Rethrowing or cloning one of these two yields a ResultCodeException with
// the same fields.
class InvalidResultException : public ResultCodeException {
 public:
  using ResultCodeException::ResultCodeException;
  const char* what() const noexcept override;
};

class SystemException : public ResultCodeException {
 public:
  using ResultCodeException::ResultCodeException;
  const char* what() const noexcept override;
};

class RuntimeError : public ExceptionBase<RuntimeError, Exception> {
 public:
  using ExceptionBase::ExceptionBase;
  const char* what() const noexcept override;
};

// The framework's contract checks. No code of this system raises them; they
// are caught at object boundaries.
namespace contract {

class RequireViolation : public ExceptionBase<RequireViolation, Exception> {
 public:
  using ExceptionBase::ExceptionBase;
  const char* what() const noexcept override;
};

class InvariantViolation : public ExceptionBase<InvariantViolation, Exception> {
 public:
  using ExceptionBase::ExceptionBase;
  const char* what() const noexcept override;
};

class EnsureViolation : public ExceptionBase<EnsureViolation, Exception> {
 public:
  using ExceptionBase::ExceptionBase;
  const char* what() const noexcept override;
};

}  // namespace contract

namespace detail {

// The message of an exception being thrown, built in a wide string stream.
class ExceptionMessageStream {
 public:
  template <class T>
  ExceptionMessageStream& operator<<(const T& value) {
    m_stream << value;
    return *this;
  }
  ExceptionMessageStream& operator<<(const string16_t& text) {
    m_stream.write(text.c_str(), text.size());
    return *this;
  }
  // Moves the text into the exception's message.
  void Commit(Exception& exception) const;

 private:
  std::wostringstream m_stream;
};

// Throws ruk::InvalidResultException with the message
// "'" expression "' failed " and the result.
[[noreturn]] void ThrowFailedResult(const char* file, std::int32_t line, const wchar_t* expression,
                                    result_t result);
// Throws ruk::InvalidResultException with the message
// "'" expression "' is not equal to '" expected "' " and the result.
[[noreturn]] void ThrowResultNotEqual(const char* file, std::int32_t line, const wchar_t* expression,
                                      const wchar_t* expected, result_t result);

}  // namespace detail
}  // namespace ruk

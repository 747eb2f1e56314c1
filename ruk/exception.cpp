/*
 * Builds, copies and formats the ruk exceptions. The throw helpers at the end fill a message
 * through a stream, commit it to an exception and throw that. GetFullText later joins the throw
 * site with the virtual what() and description(), so a subclass changes the text by overriding
 * those two.
 */
#include "ruk/exception.h"

#include <cstring>

#include "ruk/result_text.h"
#include "ruk/text.h"

namespace ruk {

// Only the file and function pointers are kept, not their characters, so both strings must outlive
// the exception and every copy of it.
Exception::Exception(const char* file, std::int32_t line, const char* function, const string16_t& message)
    : std::exception(), m_file(file), m_line(line), m_function(function), m_message(message) {}

// The nested exception is cloned, not shared, because each destructor deletes its own; a shared
// pointer would be deleted twice.
Exception::Exception(const Exception& other)
    : std::exception(other),
      m_file(other.m_file),
      m_line(other.m_line),
      m_function(other.m_function),
      m_message(other.m_message),
      m_nested(other.m_nested ? other.m_nested->clone() : nullptr) {}

Exception::~Exception() { delete m_nested; }

string16_t Exception::description() const { return m_message; }

void Exception::set_nested(const Exception& nested) {
  // Cloning comes first: if it throws, the old nested exception stays in place, and the argument
  // may even be the current nested exception or part of its chain.
  Exception* copy = nested.clone();
  delete m_nested;
  m_nested = copy;
}

string16_t Exception::GetFullText() const {
  string16_t text = text::ToString16(m_file ? m_file : "");
  wchar_t line[16];
  ::_snwprintf(line, sizeof(line) / sizeof(line[0]), L"(%d) ", static_cast<int>(m_line));
  // _snwprintf adds no terminator when the output fills the buffer. The longest line number,
  // "(-2147483648) ", takes 14 characters and fits.
  line[15] = L'\0';
  text.append(line);
  if (m_function && *m_function) {
    text.append(L"In function '");
    text.append(text::ToString16(m_function));
    text.append(L"' ");
  }
  text.append(text::ToString16(what()));
  text.append(L" - ");
  text.append(description());
  return text;
}

ResultCodeException::ResultCodeException(const char* file, std::int32_t line, const char* function,
                                         const string16_t& message, result_t code)
    : ExceptionBase(file, line, function, message), m_code(code) {}

const char* ResultCodeException::what() const noexcept { return "ResultCodeException"; }

string16_t ResultCodeException::description() const {
  // Calls the base version by name to get the bare message. A message "'f()' failed " with the
  // code 0x80000001 becomes "'f()' failed : 0x80000001 (", then the code's text and ")".
  string16_t text = Exception::description();
  if (!text.empty()) text.append(L": ");
  wchar_t code[16];
  ::_snwprintf(code, sizeof(code) / sizeof(code[0]), L"0x%08x", static_cast<unsigned>(m_code));
  code[15] = L'\0';
  text.append(code);
  text.append(L" (");
  text.append(ResultCodeToString(m_code));
  text.append(L")");
  return text;
}

const char* InvalidResultException::what() const noexcept { return "InvalidResultException"; }
const char* SystemException::what() const noexcept { return "SystemException"; }
const char* RuntimeError::what() const noexcept { return "RuntimeError"; }

namespace contract {
const char* RequireViolation::what() const noexcept { return "RequireViolation"; }
const char* InvariantViolation::what() const noexcept { return "InvariantViolation"; }
const char* EnsureViolation::what() const noexcept { return "EnsureViolation"; }
}  // namespace contract

namespace detail {

void ExceptionMessageStream::Commit(Exception& exception) const {
  const std::wstring text = m_stream.str();
  exception.set_message(string16_t(text.data(), text.data() + text.size()));
}

void ThrowFailedResult(const char* file, std::int32_t line, const wchar_t* expression, result_t result) {
  // The function is null, so GetFullText leaves out its "In function" part. The message starts
  // empty and is set by Commit before the throw.
  InvalidResultException exception(file, line, nullptr, string16_t(), result);
  ExceptionMessageStream message;
  message << L"'" << expression << L"' failed ";
  message.Commit(exception);
  throw exception;
}

void ThrowResultNotEqual(const char* file, std::int32_t line, const wchar_t* expression, const wchar_t* expected,
                         result_t result) {
  InvalidResultException exception(file, line, nullptr, string16_t(), result);
  ExceptionMessageStream message;
  message << L"'" << expression << L"' is not equal to '" << expected << L"' ";
  message.Commit(exception);
  throw exception;
}

}  // namespace detail
}  // namespace ruk

/*
 * Builds reference-counted chains of error contexts and renders them as text. Each context holds
 * one reference to its cause and each Error one to the head of its chain, so copying an error
 * shares the chain instead of duplicating it. Text is built on demand, and what() keeps its result
 * in the object.
 */
#include "quarn/error.h"

#include <sstream>
#include <utility>

namespace quarn {
namespace detail {

ErrorContext* MakeErrorContext(const char* name, uint16_t subsystem, uint32_t code,
                               std::string description, const char* file, uint32_t line,
                               ErrorContext* nested) {
  return new ErrorContext{1, name, subsystem, code, std::move(description), file, line, nested};
}

void AddRef(ErrorContext* context) {
  if (context) ++context->refCount;
}

void Release(ErrorContext* context) {
  // Iterative, so a long chain of causes cannot exhaust the stack.
  while (context && --context->refCount == 0) {
    // Read before the delete, then released by the next pass: if A has 1 reference and its cause B
    // has 2, A is deleted while B drops to 1 and stays.
    ErrorContext* nested = context->nested;
    delete context;
    context = nested;
  }
}

std::string ContextText(const ErrorContext* context) {
  if (!context) return "Unspecified error without context.";
  std::ostringstream out;
  // The line number is decimal, but subsystem and code are hexadecimal without padding, so code 26
  // reads 0x1a.
  out << (context->name ? context->name : "Error") << " occured at "
      << (context->file ? context->file : "") << "(" << std::dec << context->line
      << "). Subsystem: 0x" << std::hex << context->subsystem << ". Code: 0x" << std::hex
      << context->code;
  if (!context->description.empty()) out << ". Description: " << context->description;
  out << ".";
  return out.str();
}

}  // namespace detail

Error::Error(detail::ErrorContext* context) : context_(context) {}

Error::Error(const Error& other) : std::exception(other), context_(other.context_), text_(other.text_) {
  detail::AddRef(context_);
}

Error& Error::operator=(const Error& other) {
  if (this != &other) {
    detail::AddRef(other.context_);
    detail::Release(context_);
    context_ = other.context_;
    text_ = other.text_;
  }
  return *this;
}

Error::~Error() { detail::Release(context_); }

const char* Error::what() const noexcept {
  // ContextText never returns an empty string, so empty means not built yet.
  if (text_.empty()) {
    try {
      text_ = detail::ContextText(context_);
    } catch (...) {
      // Building the text can run out of memory, and an exception leaving a noexcept function
      // would terminate the process.
      return "quarn::Error";
    }
  }
  return text_.c_str();
}

std::string Error::GetFullText() const {
  std::string text;
  text.reserve(128);
  text += detail::ContextText(context_);
  for (const detail::ErrorContext* c = context_ ? context_->nested : nullptr; c; c = c->nested) {
    text += "\n\t";
    text += detail::ContextText(c);
  }
  return text;
}

std::string Error::GetCodeDump() const {
  // Code 5 caused by code 1, both in subsystem 0, gives B0X5X0X1X.
  std::ostringstream out;
  out << "B";
  for (const detail::ErrorContext* c = context_; c; c = c->nested)
    out << std::dec << c->subsystem << "X" << c->code << "X";
  return out.str();
}

}  // namespace quarn

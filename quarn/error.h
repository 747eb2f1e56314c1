// The utility library's error: a std::exception that carries a shared error
// context (class name, subsystem, code, description, raising site and an
// optional cause) and renders it as text on demand.
//
// Threading: an error and its copies belong to the thread that threw them;
// the context's reference count is deliberately plain, not interlocked, so
// copies must not be handed to other threads.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace quarn {
namespace detail {

struct ErrorContext {
  uint32_t refCount;
  const char* name;  // the error class name; null reads as "Error"
  uint16_t subsystem;
  uint32_t code;
  std::string description;
  const char* file;
  uint32_t line;
  ErrorContext* nested;  // the cause, or null; this context holds one reference
};

// A new context with one reference; `nested` is adopted (its reference moves in).
ErrorContext* MakeErrorContext(const char* name, uint16_t subsystem, uint32_t code,
                               std::string description, const char* file, uint32_t line,
                               ErrorContext* nested = nullptr);
void AddRef(ErrorContext* context);
// Drops one reference; at zero the context and its share of the cause go.
void Release(ErrorContext* context);
// The text of one context, without its causes.
std::string ContextText(const ErrorContext* context);

}  // namespace detail

class Error : public std::exception {
 public:
  // Adopts the caller's reference to `context` (which may be null).
  explicit Error(detail::ErrorContext* context);
  Error(const Error& other);
  Error& operator=(const Error& other);
  ~Error() override;

  const char* what() const noexcept override;
  // The own context's text, then each cause on a line of its own after a tab.
  virtual std::string GetFullText() const;
  // "B" followed by "<subsystem>X<code>X" for the own context and each cause.
  virtual std::string GetCodeDump() const;

  const detail::ErrorContext* Context() const { return context_; }

 private:
  detail::ErrorContext* context_;
  mutable std::string text_;
};

}  // namespace quarn

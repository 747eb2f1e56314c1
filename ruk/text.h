// Text conversion of the ruk framework between 8-bit text in the C run-time's
// current locale and UTF-16 (string16_t). Narrowing and widening go character
// by character through the run-time's mbtowc and wctomb_s; no code page is
// chosen here.
//
// The cores return a result (0x80000046 for text the locale rejects,
// 0x80000041 when the target cannot grow); the throwing forms throw
// std::bad_cast with the text "bad cast" when the core fails.
//
// Threading: no shared state of its own; the current locale is the
// process's (do not change it while another thread converts).
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>

#include "ruk/basic_string.h"
#include "ruk/result.h"

namespace ruk {
namespace text {
namespace detail {

// std::bad_cast with the framework's text.
class bad_cast : public std::bad_cast {
 public:
  const char* what() const noexcept override;
};

[[noreturn]] void ThrowBadCast();

// Wide to wide: the target becomes a copy of the range.
result_t CopyToString16(const wchar_t* first, const wchar_t* last, string16_t& target) noexcept;
result_t CopyToStdWString(const wchar_t* first, const wchar_t* last, std::wstring& target) noexcept;
// Narrow to wide: the target becomes the widened range (a zero byte is one
// character).
result_t CopyToString16(const char* first, const char* last, string16_t& target) noexcept;
// Wide to narrow: the target becomes the narrowed range.
result_t CopyToNarrow(const wchar_t* first, const wchar_t* last, string8_t& target) noexcept;
result_t CopyToNarrow(const wchar_t* first, const wchar_t* last, std::string& target) noexcept;

}  // namespace detail

string16_t ToString16(const wchar_t* text);
string16_t ToString16(const char* text);
string16_t ToString16(const std::string& text);
std::string ToStdString(const string16_t& text);
std::wstring ToStdWString(const string16_t& text);

}  // namespace text

// Wide to wide into an existing string: 0, or 0x80000041 when it cannot grow.
result_t CopyWideRangeToString16(const wchar_t* first, const wchar_t* last, string16_t& target) noexcept;

}  // namespace ruk

// A string16_t copy of a range of UTF-16 units; throws std::bad_cast.
ruk::string16_t WideRangeToRukString(const wchar_t* first, const wchar_t* last);
// The same for (pointer, length); a null pointer is the empty text.
ruk::string16_t WideStrToRukString(const wchar_t* text, std::uint32_t length);

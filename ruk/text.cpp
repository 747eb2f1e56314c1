/*
 * Converts text in two layers: noexcept cores report results, and thin wrappers turn a failed
 * result into a thrown bad_cast. Conversions between narrow and wide text make two passes, the
 * first validating and measuring, the second writing into a target resized once to that measure.
 * Both passes must apply the same rules and see the same locale, or the measured size no longer
 * fits.
 */
#include "ruk/text.h"

#include <cstdlib>
#include <cwchar>
#include <new>

namespace ruk {
namespace text {
namespace detail {
namespace {

// Characters of a narrow range in the current locale, or -1 when a sequence
// is rejected or runs past the end.
result_t CountNarrowCharacters(const char* first, const char* last, std::uint32_t* count) {
  std::uint32_t n = 0;
  for (const char* p = first; p != last; ++n) {
    // mbtowc returns 0 for a zero byte, which the test below would reject, so embedded zeros are
    // counted here as one character each.
    if (*p == '\0') {
      ++p;
      continue;
    }
    wchar_t unit;
    const int bytes = ::mbtowc(&unit, p, static_cast<std::size_t>(last - p));
    // Advancing by the bytes consumed keeps multibyte characters whole: in a UTF-8 locale the
    // bytes 61 C3 A9 count as 2 characters.
    if (bytes <= 0 || bytes > last - p) return eInvalidArgument;
    p += bytes;
  }
  *count = n;
  return sOk;
}

// Bytes of a wide range in the current locale.
result_t CountNarrowBytes(const wchar_t* first, const wchar_t* last, std::uint32_t* count) {
  std::uint32_t n = 0;
  char scratch[8];
  // Each wide unit is converted on its own; the two halves of a surrogate pair are not joined
  // first.
  for (const wchar_t* p = first; p != last; ++p) {
    if (*p == L'\0') {
      ++n;
      continue;
    }
    int bytes = 0;
    if (::wctomb_s(&bytes, scratch, sizeof(scratch), *p) != 0 || bytes <= 0) return eInvalidArgument;
    n += static_cast<std::uint32_t>(bytes);
  }
  *count = n;
  return sOk;
}

// Writes the narrowed range to out, which has room for the counted bytes.
result_t Narrow(const wchar_t* first, const wchar_t* last, char* out, std::uint32_t room) {
  char scratch[8];
  for (const wchar_t* p = first; p != last; ++p) {
    if (*p == L'\0') {
      *out++ = '\0';
      --room;
      continue;
    }
    int bytes = 0;
    // The room is checked before the copy, so a character that needs more bytes than were counted
    // fails instead of writing past the target.
    if (::wctomb_s(&bytes, scratch, sizeof(scratch), *p) != 0 || bytes <= 0 ||
        static_cast<std::uint32_t>(bytes) > room)
      return eInvalidArgument;
    for (int i = 0; i < bytes; ++i) *out++ = scratch[i];
    room -= static_cast<std::uint32_t>(bytes);
  }
  return sOk;
}

// Text rejected while counting leaves the target untouched, whereas a failure in the writing pass
// empties it, so a partial conversion is never left behind.
template <class Target>
result_t NarrowInto(const wchar_t* first, const wchar_t* last, Target& target) noexcept {
  std::uint32_t bytes = 0;
  result_t r = CountNarrowBytes(first, last, &bytes);
  if (Failed(r)) return r;
  try {
    target.resize(0);
    target.resize(bytes);
  } catch (...) {
    // The function is noexcept, so an exception from resizing must end here as a result; escaping
    // would terminate the process.
    return eOutOfMemory;
  }
  r = Narrow(first, last, &target[0], bytes);
  if (Failed(r)) target.resize(0);
  return r;
}

}  // namespace

const char* bad_cast::what() const noexcept { return "bad cast"; }

void ThrowBadCast() { throw bad_cast(); }

result_t CopyToString16(const wchar_t* first, const wchar_t* last, string16_t& target) noexcept {
  try {
    target.resize(static_cast<string16_t::size_type>(last - first));
  } catch (...) {
    return eOutOfMemory;
  }
  // An empty range has nothing to copy, and the resize has already emptied the target.
  if (last != first) std::wmemmove(target.data(), first, static_cast<std::size_t>(last - first));
  return sOk;
}

result_t CopyToStdWString(const wchar_t* first, const wchar_t* last, std::wstring& target) noexcept {
  try {
    target.assign(first, last);
  } catch (...) {
    return eOutOfMemory;
  }
  return sOk;
}

result_t CopyToString16(const char* first, const char* last, string16_t& target) noexcept {
  std::uint32_t count = 0;
  result_t r = CountNarrowCharacters(first, last, &count);
  if (Failed(r)) return r;
  try {
    target.resize(count);
  } catch (...) {
    return eOutOfMemory;
  }
  wchar_t* out = target.data();
  // Repeats the steps of CountNarrowCharacters, so out advances exactly count times. For the bytes
  // 'a', 0, 'b' it writes three units, the middle one zero.
  for (const char* p = first; p != last; ++out) {
    if (*p == '\0') {
      *out = L'\0';
      ++p;
      continue;
    }
    wchar_t unit = 0;
    const int bytes = ::mbtowc(&unit, p, static_cast<std::size_t>(last - p));
    if (bytes <= 0 || bytes > last - p) {
      // Drops the units already written, so that a failed call does not pass for a short text.
      target.clear();
      return eInvalidArgument;
    }
    *out = unit;
    p += bytes;
  }
  return sOk;
}

result_t CopyToNarrow(const wchar_t* first, const wchar_t* last, string8_t& target) noexcept {
  return NarrowInto(first, last, target);
}

result_t CopyToNarrow(const wchar_t* first, const wchar_t* last, std::string& target) noexcept {
  return NarrowInto(first, last, target);
}

}  // namespace detail

// The text must be non-null and zero-terminated, since wcslen reads up to the terminator.
string16_t ToString16(const wchar_t* text) {
  string16_t result;
  if (Failed(detail::CopyToString16(text, text + std::wcslen(text), result))) detail::ThrowBadCast();
  return result;
}

string16_t ToString16(const char* text) {
  string16_t result;
  if (Failed(detail::CopyToString16(text, text + std::strlen(text), result))) detail::ThrowBadCast();
  return result;
}

// Uses the stored size, so zero bytes inside the text are converted too; the pointer overloads
// stop at the first one.
string16_t ToString16(const std::string& text) {
  string16_t result;
  if (Failed(detail::CopyToString16(text.data(), text.data() + text.size(), result))) detail::ThrowBadCast();
  return result;
}

// Both ends come from the string itself, so embedded zeros are kept as zero bytes.
std::string ToStdString(const string16_t& text) {
  std::string result;
  if (Failed(detail::CopyToNarrow(text.begin(), text.end(), result))) detail::ThrowBadCast();
  return result;
}

std::wstring ToStdWString(const string16_t& text) {
  std::wstring result;
  if (Failed(detail::CopyToStdWString(text.begin(), text.end(), result))) detail::ThrowBadCast();
  return result;
}

}  // namespace text

result_t CopyWideRangeToString16(const wchar_t* first, const wchar_t* last, string16_t& target) noexcept {
  return text::detail::CopyToString16(first, last, target);
}

}  // namespace ruk

ruk::string16_t WideRangeToRukString(const wchar_t* first, const wchar_t* last) {
  ruk::string16_t result;
  if (ruk::Failed(ruk::CopyWideRangeToString16(first, last, result))) ruk::text::detail::ThrowBadCast();
  return result;
}

ruk::string16_t WideStrToRukString(const wchar_t* text, std::uint32_t length) {
  // Tested before any pointer arithmetic; the length is ignored for a null pointer.
  if (!text) return ruk::string16_t();
  return WideRangeToRukString(text, text + length);
}

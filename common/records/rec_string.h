// The record string: UTF-16 text in a block of the framework root heap, with
// the layout the framework's own text functions work on (buffer, length,
// capacity; the block holds capacity + 1 characters). A default string owns
// no storage and reads as the empty text; emptying keeps the buffer.
//
// Growth, range copies and appends are done here; imports, comparisons and
// searches go through the framework's text functions. Results are framework
// results (0 or negative). A string is not synchronised: one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "common/records/framework_services.h"

template <uint32_t N>
class cCharBuff;
namespace velda {
class IObject;
class IString;
}  // namespace velda

class cRecString {
 public:
  cRecString() = default;
  // An empty string, then the range copy; its result is not reported.
  cRecString(const cRecString& source, uint32_t position = 0, uint32_t count = qvr::records::kWholeText);
  // Moving takes the buffer; the source becomes a default string.
  cRecString(cRecString&& source) noexcept;
  explicit cRecString(const char* text);
  explicit cRecString(const wchar_t* text);
  cRecString(const char* text, int32_t codePage);
  ~cRecString();

  // The whole text of the source (a failed growth leaves this string as it was).
  cRecString& operator=(const cRecString& source);
  // Takes the source's buffer, its own going back to the heap: assigning a
  // string that is going away needs no heap, so it cannot come out unchanged.
  cRecString& operator=(cRecString&& source) noexcept;
  cRecString& operator=(const char* text);
  cRecString& operator=(const wchar_t* text) { return assign(text); }

  int32_t reserve(uint32_t characters);
  int32_t append(wchar_t unit);
  int32_t appendChar(char byte);
  int32_t clear();
  // The whole text replaced by an import of narrow text in a code page; a
  // byte length of 0 means NUL-terminated; a null text clears.
  int32_t assign(const char* text, int32_t codePage, uint32_t byteLength);
  // The whole text replaced by NUL-terminated UTF-16 text; a null text clears.
  cRecString& assign(const wchar_t* text);
  // A range of another string (or of this one); count kWholeText means to the end.
  int32_t assign(const cRecString& source, uint32_t position, uint32_t count);

  // Appends UTF-16 text; a null text changes nothing.
  cRecString& operator+=(const wchar_t* text);

  bool operator==(const char* text) const;
  bool operator==(const wchar_t* text) const;
  bool operator!=(const char* text) const;
  bool operator!=(const wchar_t* text) const;
  // The framework's comparison code of the whole string with narrow text; 2
  // when the function stores none.
  int32_t Compare(const char* text, uint32_t flags) const;
  // Positions of a text or of a character of a set, or kNotFound.
  uint32_t Find(const char* text, uint32_t position, uint32_t count, uint32_t flags) const;
  uint32_t Find(const wchar_t* text, uint32_t position, uint32_t count, uint32_t flags) const;
  uint32_t FindFirstOf(const char* set, uint32_t position, uint32_t count) const;
  uint32_t FindLastOf(const wchar_t* set, uint32_t position, uint32_t count) const;

  // The character at index; the terminating NUL at the length; 0 beyond.
  wchar_t At(uint32_t index) const;
  cRecString Substr(uint32_t position, uint32_t count = qvr::records::kWholeText) const;
  // Exports a range into a buffer in a code page (the framework's conversion).
  int32_t Export(void* buffer, uint32_t bufferSize, int32_t codePage, uint32_t position, uint32_t count,
                 uint32_t* size) const;

  // Framework string objects and properties (rec_string_framework.cpp).
  // The whole text exported into a code page.
  cCharBuff<256> ToCharBuff(int32_t codePage) const;
  // Lower-cases the text in place through the framework.
  void MakeLower();
  // A range written in UTF-16 into a string property or a string object:
  // 0x80000046 without a target, 0x80064001 for a range outside the text.
  int32_t CopyToProperty(velda::IObject* object, uint32_t propId, uint32_t position = 0,
                         uint32_t count = qvr::records::kWholeText) const;
  int32_t CopyToStringObject(velda::IString* object, uint32_t position = 0,
                             uint32_t count = qvr::records::kWholeText) const;
  // The text of a range of a string object, cut at its first NUL; without
  // an object the string is emptied.
  int32_t AssignFromStringObject(velda::IString* object, uint32_t position = 0,
                                 uint32_t count = qvr::records::kWholeText);

  const wchar_t* c_str() const;
  uint32_t length() const { return m_length; }
  uint32_t capacity() const { return m_capacity; }
  bool empty() const { return m_length == 0; }

  wchar_t* m_buffer = nullptr;
  uint32_t m_length = 0;
  uint32_t m_capacity = 0;

 private:
  void Terminate() { m_buffer[m_length] = L'\0'; }
  // The number of characters a range takes (count kWholeText: the rest of
  // the text); false when the range reaches outside the text.
  bool RangeLength(uint32_t position, uint32_t count, uint32_t* take) const;
  // Where a range's text starts. An empty range is the shared empty text: a
  // framework function given a byte count of 0 reads up to the NUL instead.
  const wchar_t* RangeText(uint32_t position, uint32_t take) const;
  // The buffer back to the heap and every field zeroed; without a root the
  // buffer stays where it is.
  void Release();
};
static_assert(sizeof(cRecString) == 12, "record strings are shared with the framework");

// The text up to its first NUL.
std::wstring RecStringToStdWString(const cRecString& string);

// For strings that held a secret: zero-fills the whole buffer (capacity and
// terminator) and empties the string; the buffer stays with it, so a later
// assignment or the destructor hands nothing readable back to the heap.
void SecureClear(cRecString& string);

/*
 * Keeps text in one heap block that is always terminated, so the buffer can be handed out as a
 * plain C string. Growth done here goes through reserve; the caller then writes the characters,
 * sets the length and terminates, in that order. Range operations first pass RangeLength, so later
 * steps use position and count unchecked. Imports, comparisons, searches and conversions look up a
 * framework function at each call, and its absence becomes an error code, kNotFound or an
 * unchanged text. The code relies on the length never exceeding the capacity and on a null buffer
 * having length and capacity 0.
 */
#include "common/records/rec_string.h"

#include <cstring>

using namespace qvr::records;

namespace {

// Stands in wherever a string without a buffer must still give a readable pointer. It is never
// stored in m_buffer, so it can never reach HeapFree.
const wchar_t kEmptyText[1] = {L'\0'};

constexpr uint32_t kConvertFlags = 0x10000;
constexpr uint32_t kSearchBackwards = 0x100000;

// What a text function call gives when the function cannot be had.
int32_t NoFunction() { return BoundRoot() == nullptr ? kErrNoRoot : kErrNotImplemented; }

}  // namespace

// The fields already hold their null defaults when assign runs, so a range outside the source or a
// failed growth leaves a valid empty string.
cRecString::cRecString(const cRecString& source, uint32_t position, uint32_t count) {
  assign(source, position, count);
}

// Must stay noexcept: record vectors move their elements through it when they grow, and
// cCtrFactory refuses a type whose move could throw.
cRecString::cRecString(cRecString&& source) noexcept
    : m_buffer(source.m_buffer), m_length(source.m_length), m_capacity(source.m_capacity) {
  source.m_buffer = nullptr;
  source.m_length = 0;
  source.m_capacity = 0;
}

cRecString::cRecString(const char* text) { assign(text, kCodePageNarrow, 0); }

cRecString::cRecString(const wchar_t* text) { assign(text); }

cRecString::cRecString(const char* text, int32_t codePage) { assign(text, codePage, 0); }

cRecString::~cRecString() { Release(); }

void cRecString::Release() {
  if (m_buffer == nullptr || BoundRoot() == nullptr) return;
  HeapFree(m_buffer);
  m_buffer = nullptr;
  m_length = 0;
  m_capacity = 0;
}

cRecString& cRecString::operator=(const cRecString& source) {
  assign(source, 0, kWholeText);
  return *this;
}

cRecString& cRecString::operator=(cRecString&& source) noexcept {
  // Without this check Release would free the buffer and zero the fields that are read next,
  // losing the text.
  if (this == &source) return *this;
  Release();
  m_buffer = source.m_buffer;
  m_length = source.m_length;
  m_capacity = source.m_capacity;
  source.m_buffer = nullptr;
  source.m_length = 0;
  source.m_capacity = 0;
  return *this;
}

cRecString& cRecString::operator=(const char* text) {
  assign(text, kCodePageNarrow, 0);
  return *this;
}

int32_t cRecString::reserve(uint32_t characters) {
  if (m_capacity >= characters) return kOk;
  // The first block is exactly as large as asked; later growth adds half again, so repeated
  // appends do not reallocate each time. With capacity 10, a request for 11 gives 11 + 5 = 16
  // characters and a block of 16 * 2 + 2 = 34 bytes. The sum is done in 64 bits so that it cannot
  // wrap before the size check.
  const uint64_t newCapacity = m_capacity == 0 ? characters : uint64_t{characters} + characters / 2;
  if (BoundRoot() == nullptr) return kErrNoRoot;
  // The length can come from outside; a block size that does not fit in 32
  // bits is no storage, not a wrapped small block.
  const uint64_t bytes = newCapacity * 2 + 2;
  if (bytes > UINT32_MAX) return kErrNoStorage;
  // Only the heap's answer counts as the new block: one that answers success
  // without storing a block must not leave the old, smaller one standing in
  // for the capacity grown here.
  void* block = nullptr;
  const int32_t result = HeapRealloc(&block, m_buffer, static_cast<uint32_t>(bytes));
  // No field has been touched yet, so a failed growth leaves the old text usable.
  if (result < 0) return result;
  if (block == nullptr) return kErrNoStorage;
  const bool fresh = m_buffer == nullptr;
  m_buffer = static_cast<wchar_t*>(block);
  m_capacity = static_cast<uint32_t>(newCapacity);
  // A first block has undefined contents and needs its NUL at index 0. A reallocated one is
  // expected to bring its text and terminator along.
  if (fresh) Terminate();
  return kOk;
}

int32_t cRecString::append(wchar_t unit) {
  // Capacity does not count the terminator, so room for one more character is enough. Every growth
  // failure, a missing root included, is reported here as kErrNoStorage.
  if (reserve(m_length + 1) < 0) return kErrNoStorage;
  m_buffer[m_length++] = unit;
  Terminate();
  return kOk;
}

int32_t cRecString::appendChar(char byte) {
  if (reserve(m_length + 1) < 0) return kErrNoStorage;
  wchar_t unit = static_cast<unsigned char>(byte);
  // Lower bytes have the same value in UTF-16 and are stored directly: 'A' (0x41) becomes 0x0041
  // with no framework call. The cast to unsigned char keeps a byte such as 0xE9 from comparing as
  // negative and skipping the conversion.
  if (static_cast<unsigned char>(byte) >= 0x7F) {
    velda::CodePageConvertFn convert = ConvertFunction();
    if (convert == nullptr) return NoFunction();
    uint32_t size = 0;
    const int32_t result = convert(&unit, sizeof(unit), kCodePageUtf16, &byte, 1, kCodePageNarrow,
                                   kConvertFlags, &size);
    // A character the code page cannot give is not stored as garbage.
    if (result < 0) return result;
  }
  m_buffer[m_length++] = unit;
  Terminate();
  return kOk;
}

int32_t cRecString::clear() {
  // A string of length 0 may have no buffer, and Terminate would then write through null.
  if (m_length != 0) {
    m_length = 0;
    Terminate();
  }
  return kOk;
}

int32_t cRecString::assign(const char* text, int32_t codePage, uint32_t byteLength) {
  if (text == nullptr) return clear();
  velda::StrImportFn import = ImportFunction();
  if (import == nullptr) return NoFunction();
  // Position 0 with kWholeText names the whole present text as the range to replace.
  return import(this, 0, kWholeText, text, byteLength, codePage);
}

cRecString& cRecString::assign(const wchar_t* text) {
  if (text == nullptr) {
    clear();
  } else if (velda::StrImportFn import = ImportFunction()) {
    import(this, 0, kWholeText, text, 0, kCodePageUtf16);
  }
  return *this;
}

bool cRecString::RangeLength(uint32_t position, uint32_t count, uint32_t* take) const {
  // A position equal to the length is valid and gives an empty range. For a text of 5, position 3
  // with kWholeText takes 2, while position 3 with count 3 ends at 6 and is refused. The 64-bit
  // sum keeps a huge count from wrapping back into range.
  if (position > m_length) return false;
  const uint64_t wanted = count == kWholeText ? m_length - position : count;
  if (position + wanted > m_length) return false;
  *take = static_cast<uint32_t>(wanted);
  return true;
}

// Valid only for a position and take that RangeLength has accepted; nothing is checked again here.
const wchar_t* cRecString::RangeText(uint32_t position, uint32_t take) const {
  return take != 0 ? c_str() + position : kEmptyText;
}

int32_t cRecString::assign(const cRecString& source, uint32_t position, uint32_t count) {
  uint32_t take = 0;
  if (!source.RangeLength(position, count, &take)) return kErrOutOfRange;
  // Must come before reserve: on a string without storage reserve(0) succeeds without allocating,
  // and the copy and Terminate would then use a null buffer.
  if (take == 0) return clear();
  if (reserve(take) < 0) return kErrNoStorage;
  // The source may be this very string: read its buffer only after the
  // growth, and copy between ranges that may overlap.
  std::memmove(m_buffer, source.m_buffer + position, static_cast<size_t>(take) * sizeof(wchar_t));
  m_length = take;
  Terminate();
  return kOk;
}

cRecString& cRecString::operator+=(const wchar_t* text) {
  if (text == nullptr) return *this;
  // A range of count 0 at the end replaces nothing, so the import adds the text there. Its result
  // is dropped, and a caller that must know whether it worked has to compare lengths.
  if (velda::StrImportFn import = ImportFunction()) import(this, m_length, 0, text, 0, kCodePageUtf16);
  return *this;
}

namespace {

// When the function is missing, the caller's comparison variable keeps its starting value.
int32_t CompareWhole(const cRecString& string, const void* text, int32_t codePage, uint32_t flags,
                     int32_t* comparison) {
  velda::StrCompareFn compare = CompareFunction();
  if (compare == nullptr) return NoFunction();
  return compare(&string, 0, kWholeText, text, 0, codePage, flags, comparison);
}

// A failed search and a missing function both look like a text that does not occur; callers cannot
// tell them apart.
uint32_t FindIn(const cRecString& string, uint32_t position, uint32_t count, const void* text,
                int32_t codePage, uint32_t flags) {
  velda::StrFindFn find = FindFunction();
  if (find == nullptr) return kNotFound;
  uint32_t found = kNotFound;
  if (find(&string, position, count, text, 0, codePage, flags, &found) < 0) return kNotFound;
  return found;
}

uint32_t FindOfIn(const cRecString& string, uint32_t position, uint32_t count, const void* set,
                  int32_t codePage, uint32_t flags) {
  velda::StrFindOneOfFn findOf = FindOfFunction();
  if (findOf == nullptr) return kNotFound;
  uint32_t found = kNotFound;
  if (findOf(&string, position, count, set, 0, codePage, flags, 1, &found) < 0) return kNotFound;
  return found;
}

}  // namespace

// Equality is read from the call's result, not from the comparison code: zero or positive means
// equal. A missing function gives a negative result, so the strings then count as different and
// operator!= answers true.
bool cRecString::operator==(const char* text) const {
  int32_t comparison = 2;
  return CompareWhole(*this, text, kCodePageNarrow, 0, &comparison) >= 0;
}

bool cRecString::operator==(const wchar_t* text) const {
  int32_t comparison = 2;
  return CompareWhole(*this, text, kCodePageUtf16, 0, &comparison) >= 0;
}

bool cRecString::operator!=(const char* text) const { return !(*this == text); }

bool cRecString::operator!=(const wchar_t* text) const { return !(*this == text); }

int32_t cRecString::Compare(const char* text, uint32_t flags) const {
  int32_t comparison = 2;
  CompareWhole(*this, text, kCodePageNarrow, flags, &comparison);
  return comparison;
}

uint32_t cRecString::Find(const char* text, uint32_t position, uint32_t count, uint32_t flags) const {
  return FindIn(*this, position, count, text, kCodePageNarrow, flags);
}

uint32_t cRecString::Find(const wchar_t* text, uint32_t position, uint32_t count, uint32_t flags) const {
  return FindIn(*this, position, count, text, kCodePageUtf16, flags);
}

uint32_t cRecString::FindFirstOf(const char* set, uint32_t position, uint32_t count) const {
  return FindOfIn(*this, position, count, set, kCodePageNarrow, 0);
}

uint32_t cRecString::FindLastOf(const wchar_t* set, uint32_t position, uint32_t count) const {
  // The flag makes the shared set search run from the end, which is all that separates this from
  // FindFirstOf apart from the text's width.
  return FindOfIn(*this, position, count, set, kCodePageUtf16, kSearchBackwards);
}

wchar_t cRecString::At(uint32_t index) const {
  if (m_buffer == nullptr || index > m_length) return L'\0';
  return m_buffer[index];
}

// The result of assign is dropped, so a range outside the text gives an empty string.
cRecString cRecString::Substr(uint32_t position, uint32_t count) const {
  cRecString part;
  part.assign(*this, position, count);
  return part;
}

int32_t cRecString::Export(void* buffer, uint32_t bufferSize, int32_t codePage, uint32_t position,
                           uint32_t count, uint32_t* size) const {
  if (buffer == nullptr) return kErrNoTarget;
  uint32_t take = 0;
  if (!RangeLength(position, count, &take)) return kErrOutOfRange;
  velda::CodePageConvertFn convert = ConvertFunction();
  if (convert == nullptr) return NoFunction();
  // The input size is in bytes, so 3 characters are passed as 6.
  return convert(buffer, bufferSize, codePage, RangeText(position, take),
                 take * static_cast<uint32_t>(sizeof(wchar_t)), kCodePageUtf16, kConvertFlags, size);
}

const wchar_t* cRecString::c_str() const { return m_buffer != nullptr ? m_buffer : kEmptyText; }

std::wstring RecStringToStdWString(const cRecString& string) {
  // The extra zero unit leaves room for a terminator and gives &text[0] a real unit to point at
  // when the string is empty.
  std::wstring text(string.length() + 1, L'\0');
  uint32_t size = 0;
  if (string.Export(&text[0], static_cast<uint32_t>(text.size() * sizeof(wchar_t)), kCodePageUtf16, 0,
                    kWholeText, &size) < 0) {
    return std::wstring();
  }
  // Drops the extra unit and whatever follows an embedded NUL: a, b, NUL, c, d has length 5, is
  // exported into 6 units and comes back as "ab".
  text.resize(std::wcslen(text.c_str()));
  return text;
}

void SecureClear(cRecString& string) {
  if (string.m_buffer != nullptr) {
    // Volatile keeps the compiler from removing these writes as dead stores. The loop runs over
    // the capacity, not the length, because shortening or clearing a string leaves old characters
    // beyond its end; capacity 16 means 17 units.
    volatile wchar_t* unit = string.m_buffer;
    for (uint32_t i = 0; i <= string.m_capacity; ++i) unit[i] = L'\0';
  }
  string.m_length = 0;
}

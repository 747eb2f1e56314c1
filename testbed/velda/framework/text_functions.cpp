/*
 * Edits, compares, searches and converts text by passing it through UTF-16, whatever code page the
 * caller uses. The exported functions first report the call, where a planned result can end it,
 * then bring the caller's text to UTF-16 and check the requested range against the record string.
 * Compare and the two searches share that preparation and look at the string's characters in
 * place, while import splices the converted text into the string's buffer. The one piece of shared
 * state is the Win32 code page behind the narrow code page, which a reset restores.
 */
#include "testbed/velda/framework/text_functions.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include "common/records/rec_string.h"
#include "sdk/velda/ids.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/functions.h"

namespace velda::testbed {
namespace {

constexpr uint32_t kCompareIgnoreCase = 1;
constexpr uint32_t kSearchBackwards = 0x100000;
// A count of exactly 65535 is never taken literally, even in a longer string; larger counts are.
constexpr uint32_t kToEnd = 0xFFFF;

constexpr int32_t kCodePageProductNarrow = -14;

// Atomic because conversions may read it on one thread while another sets it.
std::atomic<UINT> g_narrowCodePage{CP_ACP};

// The UTF-16 code page must be handled before this is called. Numbers without a mapping pass
// through unchanged, so one that Win32 does not know makes the conversion report failure.
UINT WinCodePage(int32_t codePage) {
  if (codePage == kCodePageNarrow) return g_narrowCodePage.load();
  if (codePage == kCodePageProductNarrow) return CP_ACP;
  return static_cast<UINT>(codePage);
}

StateHooks g_narrowCodePageHooks([] { g_narrowCodePage = CP_ACP; }, nullptr);

// The text as UTF-16; false when the code page cannot convert it.
bool ToWide(const void* text, uint32_t bytes, int32_t codePage, std::wstring* out) {
  out->clear();
  // A null text is an empty one whatever the byte count or code page, so importing null deletes
  // the range.
  if (text == nullptr) return true;
  if (codePage == kCodePageUtf16) {
    const auto* wide = static_cast<const wchar_t*>(text);
    // The count is in bytes: 6 bytes give 3 characters. With a nonzero count, embedded NULs are
    // kept as text.
    out->assign(wide, bytes != 0 ? bytes / sizeof(wchar_t) : std::wcslen(wide));
    return true;
  }
  const auto* narrow = static_cast<const char*>(text);
  const int length = static_cast<int>(bytes != 0 ? bytes : std::strlen(narrow));
  // MultiByteToWideChar treats a length of 0 as an error, so empty text has to succeed before it
  // is reached.
  if (length == 0) return true;
  const int needed = MultiByteToWideChar(WinCodePage(codePage), 0, narrow, length, nullptr, 0);
  if (needed <= 0) return false;
  out->resize(needed);
  MultiByteToWideChar(WinCodePage(codePage), 0, narrow, length, &(*out)[0], needed);
  return true;
}

// The UTF-16 text as bytes of a code page; false when it cannot convert it.
bool FromWide(const std::wstring& text, int32_t codePage, std::string* out) {
  out->clear();
  if (codePage == kCodePageUtf16) {
    out->assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return true;
  }
  // WideCharToMultiByte also rejects a length of 0.
  if (text.empty()) return true;
  const int length = static_cast<int>(text.size());
  // The first call only measures. As the length is passed explicitly, the size does not include a
  // NUL. The last two arguments must stay null, since Win32 refuses them for UTF-8.
  const int needed = WideCharToMultiByte(WinCodePage(codePage), 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  out->resize(needed);
  WideCharToMultiByte(WinCodePage(codePage), 0, text.data(), length, &(*out)[0], needed, nullptr, nullptr);
  return true;
}

// The range [begin, begin + count) of the string; false when it leaves the text.
bool Range(const cRecString& string, uint32_t position, uint32_t count, uint32_t* begin, uint32_t* length) {
  const uint32_t total = string.length();
  // A position equal to the length is allowed and gives an empty range at the end, which is how an
  // import appends.
  if (position > total) return false;
  // In 64 bits so that the sum below cannot wrap: position 2 with count 0xFFFFFFFF would come to 1
  // in 32 bits and pass the check. With length 10 and position 4, a count to the end takes 6.
  const uint64_t take = count == kToEnd ? total - position : count;
  if (position + take > total) return false;
  *begin = position;
  *length = static_cast<uint32_t>(take);
  return true;
}

// What compare and the searches share: the text as UTF-16 and the string's range.
struct RangeAndText {
  std::wstring text;
  // Points into the record string's own buffer, so it holds only while that string is neither
  // changed nor freed.
  std::wstring_view range;
  uint32_t begin = 0;
};
// The text is converted before the range is checked, so a call wrong in both ways answers
// kErrInvalidArgument, not kErrOutOfRange.
result_t Prepare(const cRecString* string, uint32_t position, uint32_t count, const void* text, uint32_t length,
                 int32_t codePage, RangeAndText* out) {
  if (string == nullptr) return kErrInvalidArgument;
  if (!ToWide(text, length, codePage, &out->text)) return kErrInvalidArgument;
  uint32_t taken = 0;
  if (!Range(*string, position, count, &out->begin, &taken)) return kErrOutOfRange;
  out->range = std::wstring_view(string->c_str() + out->begin, taken);
  return kOk;
}

// A search's answer: the position in the whole string, or not found.
result_t Found(const RangeAndText& call, size_t at, uint32_t* found) {
  if (at == std::wstring_view::npos) return kErrNotFound;
  // The search ran inside the range, so its start is added back: a hit at 2 in a range beginning
  // at 4 is reported as 6.
  if (found != nullptr) *found = call.begin + static_cast<uint32_t>(at);
  return kOk;
}

}  // namespace

// Replaces the range with the converted text and closes or opens the gap. Importing "XYZ" over
// position 1, count 2 of "abcdef" gives length 6 - 2 + 3 = 7 and "aXYZdef". A count of 0 inserts.
result_t StrImport(cRecString* string, uint32_t position, uint32_t count, const void* text, uint32_t bytes,
                   int32_t codePage) {
  result_t forced;
  if (EnterCall(FunctionOp(kPluginText, kFnStrImport), string,
                {position, count, bytes, static_cast<uint32_t>(codePage)}, "", &forced)) {
    return forced;
  }
  if (string == nullptr) return kErrInvalidArgument;
  // Converted first: the text may lie in the string's own buffer.
  std::wstring wide;
  if (!ToWide(text, bytes, codePage, &wide)) return kErrInvalidArgument;
  uint32_t begin = 0, replaced = 0;
  if (!Range(*string, position, count, &begin, &replaced)) return kErrOutOfRange;
  const uint32_t length = string->length();
  // Cannot go below zero, because the range check ensures that replaced is at most length.
  const uint64_t newLength = uint64_t{length} - replaced + wide.size();
  if (newLength > 0x7FFFFFFF) return kErrOutOfMemory;
  // With no buffer and nothing to store, there is no place for the terminator written below.
  if (newLength == 0 && string->m_buffer == nullptr) return kOk;
  // Must come before the first write, so that a failure leaves the text and its length as they
  // were. The buffer pointer is read only afterwards, as growing may move it.
  if (Failed(string->reserve(static_cast<uint32_t>(newLength)))) return kErrOutOfMemory;
  wchar_t* buffer = string->m_buffer;
  // The tail moves before the new text is copied, or a longer replacement would overwrite it.
  // Source and destination can overlap, hence memmove. The old terminator is not moved; a new one
  // is written at the end.
  std::memmove(buffer + begin + wide.size(), buffer + begin + replaced,
               (length - begin - replaced) * sizeof(wchar_t));
  if (!wide.empty()) std::memcpy(buffer + begin, wide.data(), wide.size() * sizeof(wchar_t));
  string->m_length = static_cast<uint32_t>(newLength);
  buffer[newLength] = L'\0';
  return kOk;
}

result_t StrCompare(const cRecString* string, uint32_t position, uint32_t count, const void* text,
                    uint32_t length, int32_t codePage, uint32_t flags, int32_t* comparison) {
  result_t forced;
  if (EnterCall(FunctionOp(kPluginText, kFnStrCompare), string,
                {position, count, length, static_cast<uint32_t>(codePage), flags}, "", &forced)) {
    return forced;
  }
  RangeAndText call;
  const result_t prepared = Prepare(string, position, count, text, length, codePage, &call);
  if (Failed(prepared)) return prepared;
  // Compares UTF-16 code units without regard to locale. Both lengths are explicit, so the range
  // needs no NUL after it, and "ab" taken from "abc" equals "ab".
  const int order = CompareStringOrdinal(call.range.data(), static_cast<int>(call.range.size()), call.text.data(),
                                         static_cast<int>(call.text.size()), (flags & kCompareIgnoreCase) != 0);
  const int32_t code = order == CSTR_LESS_THAN ? -1 : order == CSTR_GREATER_THAN ? 1 : 0;
  if (comparison != nullptr) *comparison = code;
  return code == 0 ? kOk : kErrNotFound;
}

result_t StrFindOneOf(const cRecString* string, uint32_t position, uint32_t count, const void* set,
                      uint32_t length, int32_t codePage, uint32_t flags, uint32_t one, uint32_t* found) {
  result_t forced;
  if (EnterCall(FunctionOp(kPluginText, kFnStrFindOneOf), string,
                {position, count, length, static_cast<uint32_t>(codePage), flags, one}, "", &forced)) {
    return forced;
  }
  RangeAndText call;
  const result_t prepared = Prepare(string, position, count, set, length, codePage, &call);
  if (Failed(prepared)) return prepared;
  const bool backwards = (flags & kSearchBackwards) != 0;
  // In the range "a,b;c" with the set ",;", a forward search hits offset 1 and a backward one
  // offset 3. An empty set matches nothing.
  return Found(call, backwards ? call.range.find_last_of(call.text) : call.range.find_first_of(call.text), found);
}

result_t StrFind(const cRecString* string, uint32_t position, uint32_t count, const void* text,
                 uint32_t length, int32_t codePage, uint32_t flags, uint32_t* found) {
  result_t forced;
  if (EnterCall(FunctionOp(kPluginText, kFnStrFind), string,
                {position, count, length, static_cast<uint32_t>(codePage), flags}, "", &forced)) {
    return forced;
  }
  RangeAndText call;
  const result_t prepared = Prepare(string, position, count, text, length, codePage, &call);
  if (Failed(prepared)) return prepared;
  const bool backwards = (flags & kSearchBackwards) != 0;
  // The whole match must lie inside the range. An empty text matches at the range's start, or at
  // its end when searching backwards.
  return Found(call, backwards ? call.range.rfind(call.text) : call.range.find(call.text), found);
}

void SetNarrowCodePage(uint32_t codePage) { g_narrowCodePage = codePage == 0 ? CP_ACP : codePage; }

result_t CodePageConvert(void* destination, uint32_t destinationSize, int32_t destinationCodePage,
                         const void* source, uint32_t sourceBytes, int32_t sourceCodePage, uint32_t flags,
                         uint32_t* size) {
  result_t forced;
  if (EnterCall(FunctionOp(kPluginText, kFnCodePageConvert), destination,
                {destinationSize, static_cast<uint32_t>(destinationCodePage), sourceBytes,
                 static_cast<uint32_t>(sourceCodePage), flags},
                "", &forced)) {
    return forced;
  }
  std::wstring wide;
  std::string converted;
  if (!ToWide(source, sourceBytes, sourceCodePage, &wide) || !FromWide(wide, destinationCodePage, &converted)) {
    return kErrInvalidArgument;
  }
  const uint32_t needed = static_cast<uint32_t>(converted.size());
  // Stored before the buffer is checked, so a call with a null destination works as a size query,
  // though it still answers kErrBufferTooSmall.
  if (size != nullptr) *size = needed;
  if (destination == nullptr || destinationSize < needed) return kErrBufferTooSmall;
  std::memcpy(destination, converted.data(), needed);
  const uint32_t terminator = destinationCodePage == kCodePageUtf16 ? sizeof(wchar_t) : 1;
  // The subtraction cannot wrap, since a smaller buffer has already returned. "abc" as UTF-16
  // needs 6 bytes: a buffer of 8 also gets the NUL, one of 6 or 7 succeeds without it, so callers
  // must go by the reported size.
  if (destinationSize - needed >= terminator) std::memset(static_cast<char*>(destination) + needed, 0, terminator);
  return kOk;
}

namespace {
// The ids here match those the functions pass to FunctionOp, so a call is recorded under the id
// its function is registered with.
const FunctionRegistrar kImport(kPluginText, kFnStrImport, &StrImport);
const FunctionRegistrar kCompare(kPluginText, kFnStrCompare, &StrCompare);
const FunctionRegistrar kFindOneOf(kPluginText, kFnStrFindOneOf, &StrFindOneOf);
const FunctionRegistrar kFind(kPluginText, kFnStrFind, &StrFind);
const FunctionRegistrar kConvert(kPluginText, kFnCodePageConvert, &CodePageConvert);
}  // namespace

}  // namespace velda::testbed

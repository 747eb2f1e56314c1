/*
 * Moves strings, ids and times between the agent SDK's forms and standard C++ ones. Strings bound
 * for the SDK are copied with its own allocator and gathered in an owning array that is handed
 * over only when complete. The id and time conversions keep no state.
 */
#include "common/sdk_text_helpers.h"

#include <stdio.h>
#include <wchar.h>

#include "common/agent_errors.h"

void FreeSdkWString(wchar_t*& text) {
  ZQSTD_FreeWSTR(text);
  text = nullptr;
}

wchar_t*& SdkWStringArray::At(unsigned long index) {
  if (index >= m_array.count) ZQERR_throwError("ZQSTD", ZQSTDERR_OUT_OF_RANGE, "std/base/zqstdutils", 305, nullptr);
  return m_array.items[index];
}

void SdkWStringArray::MoveTo(ZQSTD::TYWSTRARR& out) {
  ZQSTD_FreeArrayWSTR(&out);
  out = m_array;
  // Emptied without freeing, because `out` now owns the items and the destructor would free them a
  // second time.
  m_array = ZQSTD::TYWSTRARR{nullptr, 0};
}

void WStringVectorToSdkArray(const std::vector<std::wstring>& strings, ZQSTD::TYWSTRARR& out) {
  // Built aside, so a failure part-way frees the new array and leaves `out`
  // as it was.
  SdkWStringArray array;
  ZQSTD_AllocArrayWSTR(static_cast<unsigned long>(strings.size()), &array.get());
  for (unsigned long i = 0; i < strings.size(); ++i) {
    wchar_t*& slot = array.At(i);
    FreeSdkWString(slot);
    slot = ZQSTD_AllocWSTR(strings[i].c_str());
  }
  array.MoveTo(out);
}

std::wstring JoinStringArray(const ZQSTD::TYWSTRARR& array) {
  std::wstring joined;
  for (unsigned long i = 0; i < array.count; ++i) {
    if (i != 0) joined += L", ";
    if (array.items[i] != nullptr) joined += array.items[i];
  }
  return joined;
}

std::wstring Uint64ToHex16(uint64_t value) {
  wchar_t text[17] = {};
  // Sixteen digits fill the whole limit, so _snwprintf writes no terminator; the zeroed 17th
  // element supplies it.
  _snwprintf(text, 16, L"%016I64x", static_cast<unsigned long long>(value));
  return std::wstring(text, 16);
}

bool ParseHexId(const wchar_t* text, uint64_t* out) {
  if (text == nullptr) return false;
  uint64_t value = 0;
  size_t digits = 0;
  for (const wchar_t* p = text; *p != L'\0'; ++p, ++digits) {
    // Sixteen digits already fill 64 bits; a 17th would shift the first one out.
    if (digits == 16) return false;
    unsigned digit;
    if (*p >= L'0' && *p <= L'9') {
      digit = static_cast<unsigned>(*p - L'0');
    } else if (*p >= L'a' && *p <= L'f') {
      digit = static_cast<unsigned>(*p - L'a' + 10);
    } else if (*p >= L'A' && *p <= L'F') {
      digit = static_cast<unsigned>(*p - L'A' + 10);
    } else {
      return false;
    }
    // Each digit moves the earlier ones up four bits: "1f" gives 1, then 16 + 15 = 31.
    value = (value << 4) | digit;
  }
  if (digits == 0) return false;
  *out = value;
  return true;
}

ZQCONN::TimePair MakePreciseTimeNow() {
  long seconds = -1;
  long milliseconds = 0;
  ZQSTD_GetPreciseTime(&seconds, &milliseconds);
  return ZQCONN::TimePair{static_cast<int32_t>(seconds), static_cast<int32_t>(milliseconds)};
}

int32_t FileTimeToUnixTime(uint64_t fileTime) {
  // The constant is 1970 in 100-ns units since 1601, so 116444736010000000 gives 1. The signed
  // subtraction makes earlier times negative.
  return static_cast<int32_t>((static_cast<int64_t>(fileTime) - 116444736000000000LL) / 10000000LL);
}

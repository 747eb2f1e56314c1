// Helpers around the agent SDK's strings, string arrays and times that the
// connector's own code calls: owners that free SDK strings and arrays, the
// conversion of a list of wide strings into an SDK array, and the small text
// and time conversions used in traces and agent values.
//
// Threads: any thread; holders are used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqstd.h"

// Owns a wide string allocated by the agent SDK and frees it with
// ZQSTD_FreeWSTR.
class SdkWString {
 public:
  explicit SdkWString(wchar_t* text = nullptr) : m_text(text) {}
  ~SdkWString() { ZQSTD_FreeWSTR(m_text); }
  SdkWString(const SdkWString&) = delete;
  SdkWString& operator=(const SdkWString&) = delete;

  const wchar_t* get() const { return m_text; }
  wchar_t* Detach() {
    wchar_t* text = m_text;
    m_text = nullptr;
    return text;
  }

 private:
  wchar_t* m_text;
};

// Frees an SDK wide string and nulls the pointer.
void FreeSdkWString(wchar_t*& text);

// Owns a ZQSTD::TYWSTRARR and frees it with ZQSTD_FreeArrayWSTR. Its item
// accessor checks the index: one past the end raises ZQSTDERR_OUT_OF_RANGE.
class SdkWStringArray {
 public:
  SdkWStringArray() : m_array{nullptr, 0} {}
  ~SdkWStringArray() { ZQSTD_FreeArrayWSTR(&m_array); }
  SdkWStringArray(const SdkWStringArray&) = delete;
  SdkWStringArray& operator=(const SdkWStringArray&) = delete;

  ZQSTD::TYWSTRARR& get() { return m_array; }
  unsigned long Count() const { return m_array.count; }
  wchar_t*& At(unsigned long index);
  // Hands the array over to `out`, whose earlier contents are freed.
  void MoveTo(ZQSTD::TYWSTRARR& out);

 private:
  ZQSTD::TYWSTRARR m_array;
};

// A new SDK array holding a copy of every string in order, moved into `out`
// after whatever `out` held has been freed. On failure `out` is untouched.
void WStringVectorToSdkArray(const std::vector<std::wstring>& strings, ZQSTD::TYWSTRARR& out);

// All items joined by ", " (empty for an empty array), for traces.
std::wstring JoinStringArray(const ZQSTD::TYWSTRARR& array);

// Exactly 16 lower-case hexadecimal digits ("%016I64x").
std::wstring Uint64ToHex16(uint64_t value);

// An item id read back from the agent's text, strictly: the whole text, 1 to
// 16 hexadecimal digits of either case, nothing else (no sign, prefix or
// blank). False, with *out untouched, for null, empty, over-long or non-hex
// text: a lenient scan would read "-1" or "1g" as the id of another item.
bool ParseHexId(const wchar_t* text, uint64_t* out);

// The current precise time of the agent SDK, preset to {-1, 0}.
ZQCONN::TimePair MakePreciseTimeNow();

// Seconds since 1970 from a FILETIME count of 100-ns units since 1601.
int32_t FileTimeToUnixTime(uint64_t fileTime);

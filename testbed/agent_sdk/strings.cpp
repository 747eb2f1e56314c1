// Strings, string arrays, hexadecimal text, memory chunks, interlocked
// counting and the precise time of the agent SDK stand-in.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "common/clock.h"
#include "sdk/agent/zqstd.h"
#include "testbed/agent_sdk/sdk_state.h"

using namespace qvr::testbed::agent_sdk;

namespace {

// Implements the module's exported text, array, hex, chunk and time functions. The allocating ones
// first count the call and raise an injected failure if one is due, then check arguments, then
// take memory and fill it. Text and arrays come from SdkAlloc and must go back through SdkFree,
// while chunks are reference-counted objects. Most failures are raised as agent errors, but the
// two narrow/wide conversion helpers return null instead.
class MemoryChunkImpl final : public RefCounted<ZQSTD::MemoryChunk, ObjectKind::MemoryChunk> {
 public:
  // A size of 0 still allocates one byte, so GetDataPtr gives a real pointer while GetDataSize
  // says 0. The trailing parentheses zero-fill the buffer.
  explicit MemoryChunkImpl(unsigned long size) : data_(new unsigned char[size ? size : 1]()), size_(size) {}
  ~MemoryChunkImpl() override { delete[] data_; }
  void* GetDataPtr() override { return data_; }
  unsigned long GetDataSize() override { return size_; }

 private:
  unsigned char* data_;
  unsigned long size_;
};

}  // namespace

namespace qvr::testbed::agent_sdk {

// Used by the memory form to hand out its bytes.
ZQSTD::MemoryChunk* NewMemoryChunk(const void* data, unsigned long size) {
  try {
    auto* chunk = new MemoryChunkImpl(size);
    // With size 0 data may be null, so memcpy is not called.
    if (size) std::memcpy(chunk->GetDataPtr(), data, size);
    return chunk;
  } catch (const std::bad_alloc&) {
    Raise(ZQSTDERR_NO_MEMORY);
  }
}

}  // namespace qvr::testbed::agent_sdk

extern "C" {

wchar_t* ZQSTD_AllocWSTR(const wchar_t* text) {
  CheckFailure(Operation::AllocWSTR);
  // A null text gives null without an error, but the call has already been counted and could have
  // been failed.
  if (!text) return nullptr;
  // Counts the terminator: "ab" takes 3 units, 6 bytes with the 2-byte wchar_t of Windows.
  size_t units = std::wcslen(text) + 1;
  auto* copy = static_cast<wchar_t*>(SdkAlloc(units * sizeof(wchar_t)));
  if (!copy) Raise(ZQSTDERR_NO_MEMORY);
  std::memcpy(copy, text, units * sizeof(wchar_t));
  return copy;
}

void ZQSTD_FreeWSTR(wchar_t* text) { SdkFree(text); }

void ZQSTD_AllocArrayWSTR(unsigned long count, ZQSTD::TYWSTRARR* array) {
  CheckFailure(Operation::AllocArrayWSTR);
  RequireArg(array, "pArray");
  // Keeps the byte count below from overflowing: 0x0FFFFFFF pointers of 8 bytes are 0x7FFFFFF8
  // bytes.
  if (count > 0x0FFFFFFF) Raise(ZQSTDERR_NO_MEMORY);
  auto* items = static_cast<wchar_t**>(SdkAlloc((count ? count : 1) * sizeof(wchar_t*)));
  if (!items) Raise(ZQSTDERR_NO_MEMORY);
  // Slots start as null, so the array can be freed even when only some of them were filled.
  for (unsigned long i = 0; i < count; ++i) items[i] = nullptr;
  array->items = items;
  array->count = count;
}

void ZQSTD_FreeArrayWSTR(ZQSTD::TYWSTRARR* array) {
  if (!array) return;
  if (array->items) {
    // The strings go before the block that holds their pointers. Clearing the fields afterwards
    // makes a second call on the same array harmless.
    for (unsigned long i = 0; i < array->count; ++i) SdkFree(array->items[i]);
    SdkFree(array->items);
  }
  array->items = nullptr;
  array->count = 0;
}

wchar_t* ZQSTD_A2WHelper(wchar_t* buffer, const char* text, int chars) {
  long code = 0;
  // An injected failure shows as a null result here; its code is dropped.
  if (FailureDue(Operation::A2W, &code)) return nullptr;
  if (!buffer || !text || chars <= 0) return nullptr;
  // The length -1 converts up to and including the terminator. A buffer too small for all of it
  // makes the call return 0, which becomes null.
  int n = ::MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, chars);
  return n > 0 ? buffer : nullptr;
}

char* ZQSTD_W2AHelper(char* buffer, const wchar_t* text, int chars) {
  long code = 0;
  if (FailureDue(Operation::W2A, &code)) return nullptr;
  if (!buffer || !text || chars <= 0) return nullptr;
  int n = ::WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, chars, nullptr, nullptr);
  return n > 0 ? buffer : nullptr;
}

wchar_t* ZQSTD_MakeHexDataW(const void* data, unsigned long size) {
  CheckFailure(Operation::MakeHexData);
  if (!data && size) Raise(ZQSTDERR_INVALID_ARGUMENT, "pData");
  // At this limit size * 2 + 1 is 0x7FFFFFE1 units, or 0xFFFFFFC2 bytes, which still fits in 32
  // bits.
  if (size > 0x3FFFFFF0) Raise(ZQSTDERR_NO_MEMORY);
  auto* text = static_cast<wchar_t*>(SdkAlloc((size * 2 + 1) * sizeof(wchar_t)));
  if (!text) Raise(ZQSTDERR_NO_MEMORY);
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (unsigned long i = 0; i < size; ++i) {
    // The high half of the byte comes first: 0x3C becomes "3C".
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  text[size * 2] = L'\0';
  return text;
}

void ZQSTD_GetPreciseTime(long* seconds, long* milliseconds) {
  FILETIME now;
  qvr::GetClock().SystemTimeAsFileTime(&now);
  ULONGLONG t = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // 100-ns units since 1601 to milliseconds since 1970.
  long long ms = static_cast<long long>(t / 10000) - 11644473600000LL;
  // Either pointer may be null when the caller wants one part only. 1500 ms gives 1 second and 500
  // milliseconds.
  if (seconds) *seconds = static_cast<long>(ms / 1000);
  if (milliseconds) *milliseconds = static_cast<long>(ms % 1000);
}

// Counted so that a test can see a reference-counted object of the caller
// gain or lose a reference; a count cannot be failed, so nothing is injected.
long ZQSTD_InterlockedIncrement(long volatile* value) {
  long ignored = 0;
  FailureDue(Operation::InterlockedIncrement, &ignored);
  return ::InterlockedIncrement(value);
}
long ZQSTD_InterlockedDecrement(long volatile* value) {
  long ignored = 0;
  FailureDue(Operation::InterlockedDecrement, &ignored);
  return ::InterlockedDecrement(value);
}

void ZQSTD_AllocMemoryChunk(unsigned long size, ZQSTD::MemoryChunk** ppChunk) {
  CheckFailure(Operation::AllocMemoryChunk);
  RequireArg(ppChunk, "ppChunk");
  try {
    *ppChunk = new MemoryChunkImpl(size);
  } catch (const std::bad_alloc&) {
    Raise(ZQSTDERR_NO_MEMORY);
  }
}

}  // extern "C"

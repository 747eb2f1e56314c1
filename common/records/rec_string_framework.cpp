// The record-string operations that work with framework objects: export into
// a character buffer, lower-casing, and copies to and from string properties
// and string objects.
#include <cstring>

#include "common/records/framework_binding.h"
#include "common/records/mem_chunk.h"
#include "common/records/rec_string.h"
#include "sdk/velda/api.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/root.h"
#include "sdk/velda/string_object.h"

namespace {

constexpr int32_t kErrNoTarget = static_cast<int32_t>(0x80000046);
constexpr int32_t kErrBufferTooSmall = static_cast<int32_t>(0x80000044);

velda::ToLowerFn ToLowerFunction() { return velda::ResolveAs<velda::ToLowerFn>(g_vdToLower); }

// The range of a string: false when it lies outside the text.
bool TakeRange(uint32_t length, uint32_t position, uint32_t count, uint32_t* take) {
  if (position > length) return false;
  uint64_t wanted = count == qvr::records::kWholeText ? length - position : count;
  if (position + wanted > length) return false;
  *take = static_cast<uint32_t>(wanted);
  return true;
}

const wchar_t kEmpty[1] = {L'\0'};

}  // namespace

cCharBuff<256> cRecString::ToCharBuff(int32_t codePage) const { return cCharBuff<256>(*this, codePage); }

void cRecString::MakeLower() {
  velda::ToLowerFn toLower = ToLowerFunction();
  if (toLower && m_buffer && m_length)
    toLower(m_buffer, m_length * static_cast<uint32_t>(sizeof(wchar_t)), qvr::records::kCodePageUtf16);
}

int32_t cRecString::CopyToProperty(velda::IObject* object, uint32_t propId, uint32_t position,
                                   uint32_t count) const {
  if (!object) return kErrNoTarget;
  uint32_t take = 0;
  if (!TakeRange(m_length, position, count, &take)) return qvr::records::kErrOutOfRange;
  // A byte count of 0 would mean "up to the NUL": an empty range is the empty text.
  const wchar_t* text = take ? c_str() + position : kEmpty;
  return velda::System(object)->PropertySetStr(nullptr, propId, text,
                                               take * static_cast<uint32_t>(sizeof(wchar_t)),
                                               qvr::records::kCodePageUtf16);
}

int32_t cRecString::CopyToStringObject(velda::IString* object, uint32_t position,
                                       uint32_t count) const {
  if (!object) return kErrNoTarget;
  uint32_t take = 0;
  if (!TakeRange(m_length, position, count, &take)) return qvr::records::kErrOutOfRange;
  const wchar_t* text = take ? c_str() + position : kEmpty;
  return object->StringImport(nullptr, text, take * static_cast<uint32_t>(sizeof(wchar_t)),
                            qvr::records::kCodePageUtf16, velda::kStringTextFlags);
}

int32_t cRecString::AssignFromStringObject(velda::IString* object, uint32_t position, uint32_t count) {
  if (!object) {
    clear();
    return kErrNoTarget;
  }
  const uint32_t range = velda::StringRange(position, count);
  uint32_t size = 0;
  int32_t result = object->StringQuerySize(&size, range, qvr::records::kCodePageUtf16, 0);
  if (result < 0 && result != kErrBufferTooSmall) return result;
  if (size == 0) {
    clear();
    return result;
  }
  // The text as it was when growing fails.
  if (reserve(size / 2) < 0) return qvr::records::kErrNoStorage;
  result = object->StringExport(&size, range, m_buffer, size, qvr::records::kCodePageUtf16, 0);
  if (result >= 0) {
    uint32_t length = size / 2;
    m_length = length <= m_capacity ? length : m_capacity;
  }
  uint32_t end = 0;
  while (end < m_length && m_buffer[end] != L'\0') ++end;
  m_length = end;
  m_buffer[m_length] = L'\0';
  return result;
}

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

using qvr::records::kErrNoTarget;

velda::ToLowerFn ToLowerFunction() { return velda::ResolveAs<velda::ToLowerFn>(g_vdToLower); }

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
  if (!RangeLength(position, count, &take)) return qvr::records::kErrOutOfRange;
  return velda::System(object)->PropertySetStr(nullptr, propId, RangeText(position, take),
                                               take * static_cast<uint32_t>(sizeof(wchar_t)),
                                               qvr::records::kCodePageUtf16);
}

int32_t cRecString::CopyToStringObject(velda::IString* object, uint32_t position,
                                       uint32_t count) const {
  if (!object) return kErrNoTarget;
  uint32_t take = 0;
  if (!RangeLength(position, count, &take)) return qvr::records::kErrOutOfRange;
  return object->StringImport(nullptr, RangeText(position, take), take * static_cast<uint32_t>(sizeof(wchar_t)),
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
  if (result < 0 && result != velda::kErrBufferTooSmall) return result;
  if (size == 0) {
    clear();
    return result;
  }
  // The text as it was when growing fails.
  if (reserve(size / 2) < 0) return qvr::records::kErrNoStorage;
  // Only what the export says it wrote is text: an export answering success
  // without a size must not pass the old text for the object's.
  uint32_t exported = 0;
  result = object->StringExport(&exported, range, m_buffer, size, qvr::records::kCodePageUtf16, 0);
  if (result >= 0) {
    uint32_t length = exported / 2;
    m_length = length <= m_capacity ? length : m_capacity;
  }
  uint32_t end = 0;
  while (end < m_length && m_buffer[end] != L'\0') ++end;
  m_length = end;
  m_buffer[m_length] = L'\0';
  return result;
}

// Typed payload casts: a product message's payload taken as a record of a
// given serid, or as null. A cast is one pointer and owns nothing; it lives
// no longer than the message it looks at.
#pragma once

#include <cstdint>

#include "common/records/product_event.h"
#include "common/records/serializable.h"

// The payload of a product message as a record based on SerId, or null: a
// record payload has the size 0xFFFFFFFF.
template <uint32_t SerId, class T = cSerializable>
class tRecordCast {
 public:
  static constexpr uint32_t kRecordPayload = 0xFFFFFFFF;

  tRecordCast(void* payload, uint32_t size) {
    auto* record = static_cast<cSerializable*>(payload);
    if (record != nullptr && size == kRecordPayload && record->IsBasedOn(SerId)) m_record = static_cast<T*>(record);
  }
  T* get() const { return m_record; }
  T* operator->() const { return m_record; }
  explicit operator bool() const { return m_record != nullptr; }

 private:
  T* m_record = nullptr;
};
static_assert(sizeof(tRecordCast<0>) == 4, "a cast is one pointer");

using ProductEventCast = tRecordCast<cProductEvent::eSerId>;
using VulnerabilityEventCast = tRecordCast<0x00EBBF5F>;
using FleAuditEventCast = tRecordCast<0x7202D3FD>;
using FdeAuditEventCast = tRecordCast<0xCCD0F28B>;

// The size a cast takes from a message's size pointer: a pointer with all
// bits set marks a record payload and is never read through; null gives 0.
inline uint32_t PayloadSizeOf(const uint32_t* size) {
  if (reinterpret_cast<uintptr_t>(size) == 0xFFFFFFFFu) return 0xFFFFFFFFu;
  return size != nullptr ? *size : 0;
}

// The size pointer that marks a record payload.
inline uint32_t* RecordPayloadSizePointer() { return reinterpret_cast<uint32_t*>(uintptr_t{0xFFFFFFFFu}); }

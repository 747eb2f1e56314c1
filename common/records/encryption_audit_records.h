// The product's encryption audit events as the connector reads them: the
// full-disk encryption audit event (serid 0xCCD0F28B) and the file-level
// encryption audit event (serid 0x7202D3FD). Only the fields the connector
// reads have names; the product's other bytes are kept opaque so the
// offsets hold. The product creates them; the connector tests the serid
// (common/records/record_cast.h) before it reads any field.
//
// Records are plain values owned by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/serializable.h"

class cFdeAuditEvent : public cSerializable {
  SER_RECORD(cFdeAuditEvent, 0xCCD0F28B, cSerializable);
  uint8_t opaque8[68] = {};
  int32_t eventType = 0;
  uint32_t deviceKind = 0;  // 1: a removable drive
  uint8_t opaque84[4] = {};
  cRecString hardwareId;
};
static_assert(offsetof(cFdeAuditEvent, eventType) == 76, "the product's layout");
static_assert(offsetof(cFdeAuditEvent, hardwareId) == 88, "the product's layout");

class cFleAuditEvent : public cSerializable {
  SER_RECORD(cFleAuditEvent, 0x7202D3FD, cSerializable);
  uint8_t opaque8[72] = {};
  int32_t eventType = 0;
  uint8_t opaque84[48] = {};
  cRecString hardwareId;
};
static_assert(offsetof(cFleAuditEvent, eventType) == 80, "the product's layout");
static_assert(offsetof(cFleAuditEvent, hardwareId) == 132, "the product's layout");

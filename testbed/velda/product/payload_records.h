// The product's own records that travel as payloads of its messages to the
// connector: the product state, the bases-updated notice, the vulnerability
// event and the two encryption audit events. Their layouts are the
// product's: the connector reads the places the product fixes, so the
// fields a test fills sit exactly there (checked below).
//
// Records are plain values owned by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/serializable.h"

namespace velda::testbed {

class cProductStateRecord : public cSerializable {
  SER_RECORD(cProductStateRecord, 0x22C500, cSerializable);
  uint32_t first = 0;
  uint32_t second = 0;
};

class cBasesUpdatedRecord : public cSerializable {
  SER_RECORD(cBasesUpdatedRecord, 0x94800400, cSerializable);
  cRecString component;
};

class cVulnerabilityEventRecord : public cSerializable {
  SER_RECORD(cVulnerabilityEventRecord, 0x00EBBF5F, cSerializable);
  cRecString itemText;  // 0x8
  unsigned char reserved1[0x24 - 0x14] = {};
  uint32_t kind = 0;  // 0x24
  unsigned char reserved2[0x17C - 0x28] = {};
  unsigned char detection[8] = {};      // 0x17C: the detection block's start
  unsigned char detectionTime[8] = {};  // 0x184
  uint32_t change = 0;                  // 0x18C
  unsigned char reserved3[0x2E4 - 0x190] = {};
  uint8_t flags = 0;  // 0x2E4
  unsigned char reserved4[3] = {};
};

class cFleAuditEventRecord : public cSerializable {
  SER_RECORD(cFleAuditEventRecord, 0x7202D3FD, cSerializable);
  unsigned char reserved1[0x50 - 0x8] = {};
  int32_t operation = 0;  // 0x50: the audit event type
  unsigned char reserved2[0x84 - 0x54] = {};
  cRecString hardwareId;  // 0x84
};

class cFdeAuditEventRecord : public cSerializable {
  SER_RECORD(cFdeAuditEventRecord, 0xCCD0F28B, cSerializable);
  unsigned char reserved1[0x4C - 0x8] = {};
  int32_t operation = 0;    // 0x4C: the audit event type
  uint32_t deviceKind = 0;  // 0x50: 1 for a removable drive
  unsigned char reserved2[4] = {};
  cRecString hardwareId;  // 0x58
};

}  // namespace velda::testbed

static_assert(offsetof(velda::testbed::cVulnerabilityEventRecord, itemText) == 0x8, "item text");
static_assert(offsetof(velda::testbed::cFleAuditEventRecord, operation) == 80, "event type");
static_assert(offsetof(velda::testbed::cFleAuditEventRecord, hardwareId) == 132, "hardware id");
static_assert(offsetof(velda::testbed::cFdeAuditEventRecord, operation) == 76, "event type");
static_assert(offsetof(velda::testbed::cFdeAuditEventRecord, deviceKind) == 80, "device kind");
static_assert(offsetof(velda::testbed::cFdeAuditEventRecord, hardwareId) == 88, "hardware id");
static_assert(offsetof(velda::testbed::cVulnerabilityEventRecord, kind) == 0x24, "kind");
static_assert(offsetof(velda::testbed::cVulnerabilityEventRecord, detection) == 0x17C, "detection block");
static_assert(offsetof(velda::testbed::cVulnerabilityEventRecord, change) == 0x18C, "change");
static_assert(offsetof(velda::testbed::cVulnerabilityEventRecord, flags) == 0x2E4, "flag byte");

// The product's event record: what the product reports to the connector for
// each event it raises (detections, attacks, application, device and web
// control, encryption), inside connector message 0x1006. The connector only
// reads it; the product creates it. Fields are in the product's order and
// widths.
//
// A record is owned by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/ser_obj.h"
#include "common/records/serializable.h"

class cProductEvent : public cSerializable {
  SER_RECORD(cProductEvent, 0x228900, cSerializable);
  uint64_t eventTime = 0;  // 10-ns units since 0001-01-01 00:00:00
  uint16_t eventId = 0;
  uint8_t severity = 0;    // 1 critical, 2 error, 3 warning, 4 information
  uint8_t padding = 0;
  cRecString requestText;  // a user's request (user-request events only)
  cSerObj<> detail;        // event-specific detail record, may be empty
  cRecString description;
  cRecString eventTypeDisplayName;
  cRecString taskDisplayName;
};
static_assert(offsetof(cProductEvent, eventTime) == 8, "the event time is 8-aligned after the header");
static_assert(offsetof(cProductEvent, requestText) == 20, "the texts follow the severity");
SER_SIZE(cProductEvent, 72);

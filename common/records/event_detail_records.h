// The detail records of product events (the detail field of cProductEvent):
// what a network attack, a device, an encryption, an application-control and
// a web-control event carry beyond the event itself. The product creates
// them; the connector reads the fields the agent's event attributes take and
// tests the type of a detail before it reads any.
//
// Fields are in the product's order and widths. Where the product gives two
// or three texts without naming their meaning, they are text1 to text3 in
// their order; the explicit padding keeps each field where the product puts
// it.
//
// Records are plain values owned by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/serializable.h"

class cNetworkAttackDetail : public cSerializable {
  SER_RECORD(cNetworkAttackDetail, 0xEE4F7000, cSerializable);
  cRecString attackName;
  uint8_t protocol = 0;  // IP protocol number
  uint8_t padding1 = 0;
  uint16_t port = 0;
  uint8_t addressVersion = 0;  // 4 for IPv4
  uint8_t padding2[3] = {};
  uint32_t ipv4Address = 0;
  uint8_t ipv6Address[16] = {};
};
static_assert(offsetof(cNetworkAttackDetail, protocol) == 20, "the protocol follows the attack name");
static_assert(offsetof(cNetworkAttackDetail, ipv4Address) == 28, "the addresses follow the version");
SER_SIZE(cNetworkAttackDetail, 48);

class cDeviceEventDetail : public cSerializable {
  SER_RECORD(cDeviceEventDetail, 0x4927944A, cSerializable);
  cRecString text1;
  cRecString text2;
};
SER_SIZE(cDeviceEventDetail, 32);

class cEncryptionEventDetail : public cSerializable {
  SER_RECORD(cEncryptionEventDetail, 0xDC05B7F0, cSerializable);
  int32_t operationType = 0;
  int32_t diskType = 0;
  cRecString text1;
  cRecString text2;
  cRecString text3;
};
SER_SIZE(cEncryptionEventDetail, 52);

class cAppControlEventDetail : public cSerializable {
  SER_RECORD(cAppControlEventDetail, 0x60E8EDB5, cSerializable);
  uint64_t applicationId = 0;  // the id of the application's start record
  cRecString guidText;
  cRecString applicationText;
  cRecString userSid;  // the SID in its standard text form
};
static_assert(offsetof(cAppControlEventDetail, applicationId) == 8, "the id is 8-aligned after the header");
SER_SIZE(cAppControlEventDetail, 56);

class cWebEventDetail : public cSerializable {
  SER_RECORD(cWebEventDetail, 0x40ED0100, cSerializable);
  cRecString text1;
  cRecString text2;
  cRecString text3;
};
SER_SIZE(cWebEventDetail, 44);

// The product's firewall records that the connector builds and copies
// itself: addresses (cIPv6, cIP), port ranges (cFWPort), address entries
// (cFWAddress), the packet, application and base rules (cFwBaseRule,
// cFwPacketRule, cFwAppRule), the network entry (cAHFWNetwork) and the
// agent firewall settings that carry the agent's port rules to the product
// (cAHFWSettings). The product's descriptors name their fields at run time;
// fields the connector does not use by itself are carried under positional
// names.
//
// Layout choices the product leaves to us: cAHFWNetwork's fields add up to
// 168 bytes against its declared 176, so eight bytes of padding close it.
// cFWAddress has a default constructor (zeros and empty texts), which its
// vector and the product's factory build from.
//
// Stream hooks: the framework calls slots 8 and 9 with a pointer of its own
// and the event code. For cFwPacketRule the pointer is the field entry being
// streamed (a cSerFieldDesc), since its hook needs the entry's name and the
// slot's two arguments cannot carry a third; the other hooks ignore it.
//
// Records are plain values owned by one thread at a time.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/serializable.h"
#include "common/records/task_records.h"

class cIPv6 : public cSerializable {
  SER_RECORD(cIPv6, 0xA100, cSerializable);
  cIPv6() = default;
  SER_VECTOR_ELEMENT(cIPv6);
  // Events 3 (slot 8) and 7 (slot 9): the zone text becomes the scope id in decimal.
  void OnStreamEvent(void* context, uint32_t eventCode) override;
  void OnStreamEvent2(void* context, uint32_t eventCode) override;

  // A 128-bit little-endian number: byte 0 is the last byte of the text form.
  uint8_t address[16] = {};
  uint32_t scopeId = 0;
  cRecString zone;
};
SER_SIZE(cIPv6, 40);

class alignas(8) cIP : public cSerializable {
  SER_RECORD(cIP, 0xA000, cSerializable);
  cIP() = default;
  SER_VECTOR_ELEMENT(cIP);
  // Slot 12: the text as IPv4 (the classic one-number or four-part forms)
  // or else as IPv6 with an optional "%zone". False leaves the version as it
  // was; the scope id is never set from the zone.
  virtual bool FromString(const char* text);

  // Version 4 with that address, a zero IPv6 address and an empty zone.
  void SetV4(uint32_t address);

  uint8_t version = 0;  // 4, 6, or 0 when unset
  uint32_t ipv4 = 0;    // a.b.c.d as a*2^24 + b*2^16 + c*2^8 + d
  cIPv6 ipv6;
};
SER_SIZE(cIP, 56);

namespace qvr::records {
// The element count made n: new elements are default addresses, surplus ones
// released. A failed growth leaves the vector as it was and is returned.
int32_t ResizeIpVector(cVector<cIP>& vector, uint32_t count);
// The two address parsers of cIP::FromString, exposed for their own tests.
bool ParseIpv4(const char* text, uint32_t* address);
bool ParseIpv6(const char* text, uint8_t (&address)[16], char (&zone)[16]);
}  // namespace qvr::records

class cFWPort : public cSerializable {
  SER_RECORD(cFWPort, 0xEE5D0800, cSerializable);
  cFWPort() = default;
  SER_VECTOR_ELEMENT(cFWPort);

  uint16_t first = 0;
  uint16_t second = 0;
};
SER_SIZE(cFWPort, 12);

class alignas(8) cFWAddress : public cSerializable {
  SER_RECORD(cFWAddress, 0xEE5D0900, cSerializable);
  cFWAddress() = default;
  SER_VECTOR_ELEMENT(cFWAddress);
  // Event 6 (slot 8): the IP values and list rebuilt from the older IPv4 form.
  void OnStreamEvent(void* context, uint32_t eventCode) override;

  cRecString text1;
  cRecString text2;
  cVector<unsigned int> ipv4List;
  uint32_t ipv4Values[3] = {};
  cVector<cIP> ipList;
  cIP ipValues[3];
};
SER_SIZE(cFWAddress, 240);

class cFwBaseRule : public cSerializable {
  SER_RECORD(cFwBaseRule, 0xEE5D1200, cSerializable);
  cFwBaseRule() = default;
  SER_VECTOR_ELEMENT(cFwBaseRule);

  cRecString name;
  uint32_t values[6] = {1, 0, 0, 0, 0, 0};
  uint8_t protocol = 6;  // an IP protocol number
  uint32_t direction = 3;
  cVector<cFWPort> firstPorts;
  cVector<cFWAddress> firstAddresses;
  cVector<cFWPort> secondPorts;
  cVector<cFWAddress> secondAddresses;
  uint32_t flags = 0;
  uint8_t byteValue = 0xFF;
  uint32_t lastValue = 1;
};
SER_SIZE(cFwBaseRule, 112);

// From a base rule of another type only the base fields are taken; the
// packet bytes stay.
class cFwPacketRule : public cFwBaseRule {
  SER_RECORD(cFwPacketRule, 0xEE5D1300, cFwBaseRule, cFwBaseRule);
  cFwPacketRule() = default;
  SER_VECTOR_ELEMENT(cFwPacketRule);
  // Event 2 of the entry named "FwPacketRule": the first packet byte becomes
  // the base's byte value. `context` is that entry (null: nothing happens).
  void OnStreamEvent(void* context, uint32_t eventCode) override;

  uint8_t packetByte1 = 0xFF;
  uint8_t packetByte2 = 0;
};
SER_SIZE(cFwPacketRule, 116);

class cFwAppRule : public cSerializable {
  SER_RECORD(cFwAppRule, 0xEE5D1400, cSerializable);
  cFwAppRule() = default;
  SER_VECTOR_ELEMENT(cFwAppRule);

  uint32_t field1 = 0;
  cRecString text1;
  cRecString text2;
  uint32_t field4 = 0;
  uint8_t block5[16] = {};
  cVector<cFwBaseRule> rules;
  uint32_t field7 = 0;
};
SER_SIZE(cFwAppRule, 72);

class alignas(8) cAHFWNetwork : public cSerializable {
  SER_RECORD(cAHFWNetwork, 0xEE5D1100, cSerializable);
  cAHFWNetwork() = default;
  SER_VECTOR_ELEMENT(cAHFWNetwork);
  // Events 6 and 7 (slots 8 and 9): both IP values rebuilt from the older form.
  void OnStreamEvent(void* context, uint32_t eventCode) override;
  void OnStreamEvent2(void* context, uint32_t eventCode) override;

  uint32_t ipv4Value1 = 0;
  uint32_t ipv4Value2 = 0;
  cRecString name;
  uint32_t values[5] = {};
  cIP ipValue1;
  cIP ipValue2;
  uint32_t lastValue = 0;
  uint32_t pad[2] = {};
};
SER_SIZE(cAHFWNetwork, 176);

// The agent firewall settings: mode 2, the packet rules, values 1, 1, 1440, 0.
class cAHFWSettings : public cTaskSettings {
  SER_RECORD(cAHFWSettings, 0xEE5D5000, cTaskSettings, cTaskSettings, cPolicySettings);

  uint32_t mode = 2;
  cVector<cFwPacketRule> packetRules;
  cVector<cFwAppRule> appRules;
  cVector<cAHFWNetwork> networks;
  uint32_t value1 = 1;
  uint32_t value2 = 1;
  uint32_t value3 = 1440;
  uint32_t value4 = 0;
};
SER_SIZE(cAHFWSettings, 104);

// The connector's own records, which the product does not define:
// cGnxProxySettings, the cached GNX proxy route handed down by the
// administration server; cYvCategories, the server's custom application
// categories as one opaque blob; and cConnectorSettings, the connector's
// persisted settings, which embeds one of each. Their descriptors (field
// tables and factories) are the connector's and reach the framework by
// registration.
//
// cConnectorSettings is a base of the product link object, so nothing may
// reconstruct it in place: its Reset assigns defaults to the fields, and a
// load from the settings cache assigns the stored fields.
//
// Records are not synchronised; the owner holds the thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/serializable.h"

using cByteVector = cVector<uint8_t>;

class cGnxProxySettings : public cSerializable {
  SER_RECORD(cGnxProxySettings, 0x2A0100, cSerializable);

 public:
  void Clear() override;
  // True when no route is set: no port, no address and no key bytes. The
  // port type and the key numbers are not looked at.
  virtual bool IsEmpty() const;  // 12

  // The members, freed and left zeroed; the plain numbers stay.
  void ReleaseMembers();

  uint32_t PortType = 0;
  uint32_t PortTCP = 0;
  uint32_t PortUDP = 0;
  cRecString Address;
  cByteVector KeyData;
  uint32_t KeyType = 0;
  uint32_t KeyId = 0;
  uint32_t KeyCreateTime = 0;
  uint32_t KeyTtl = 0;
};
SER_SIZE(cGnxProxySettings, 60);

class cYvCategories : public cSerializable {
  SER_RECORD(cYvCategories, 0x2A0200, cSerializable);

 public:
  void Clear() override;
  void ReleaseMembers() { YvCategories.clear(); }

  cByteVector YvCategories;
};
SER_SIZE(cYvCategories, 20);

// A 32-bit count that agent threads may step at once; a record copy copies
// its value.
struct cAtomicCount : std::atomic<uint32_t> {
  using std::atomic<uint32_t>::atomic;
  cAtomicCount(const cAtomicCount& other) : std::atomic<uint32_t>(other.load()) {}
  cAtomicCount& operator=(const cAtomicCount& other) {
    store(other.load());
    return *this;
  }
  cAtomicCount& operator=(uint32_t value) {
    store(value);
    return *this;
  }
};
static_assert(sizeof(cAtomicCount) == 4, "stored as the u32 it counts");

class cConnectorSettings : public cSerializable {
  SER_RECORD(cConnectorSettings, 0x2A0000, cSerializable);

 public:
  // Defaults assigned field by field; the object is never rebuilt in place.
  int32_t Reset() override;
  void ReleaseMembers();

  uint64_t LastReportTime = ~uint64_t{0};
  uint32_t LastReportPos = 0;
  // Counted by agent threads that may ask for task ids at once.
  cAtomicCount TaskUnique{0};
  cGnxProxySettings GnxProxySettings;
  // Copied with the record but absent from its field table: stored as a
  // record of its own.
  cYvCategories CustomCategories;
};
SER_SIZE(cConnectorSettings, 104);

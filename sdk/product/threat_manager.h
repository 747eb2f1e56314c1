// The product's threat manager as the remote service locator hands it out:
// the threat descriptions it fills, its collections (the objects of one
// storage, read by index) and the threat operations (scan, delete, restore).
//
// ThreatItemDescription is the product's layout with 4-byte alignment: the
// connector constructs one, hands its address to the product, which writes
// the whole record, and reads it back; its destructor frees what the product
// put in. Fields no operation of the connector reads keep positional names.
// Slots no caller uses are declared reserved so the numbering stays exact.
//
// Threading: the product may be called from any thread; a description
// belongs to the thread that constructed it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/clock.h"
#include "ruk/basic_string.h"
#include "ruk/interfaces.h"
#include "ruk/vector.h"

namespace threats {

// The collections of the manager, by storage.
constexpr int32_t kCollectionTif = 1;
constexpr int32_t kCollectionQuarantine = 2;
constexpr int32_t kCollectionBackup = 4;
constexpr int32_t kNoCollection = -1;

// The kind of an object that is a web address.
constexpr uint32_t kWebObjectKind = 0x10006;

#pragma pack(push, 4)
struct ThreatItemDescription {
  ThreatItemDescription() {
    FILETIME now;
    qvr::GetClock().SystemTimeAsFileTime(&now);
    storeTime = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  }

  uint32_t status = 0;  // in the product's numbering
  uint32_t unused04;
  uint64_t value08 = 0;
  uint64_t discriminator = 0;  // extra input of the object id when not 0
  uint64_t qbObjectId = 0;     // 0 when the object has no quarantine object
  uint64_t threatId = 0;       // the item's id in the threat lists
  uint32_t flags = 0;          // bit 0 read by the record conversion
  uint32_t value2C = 0;
  uint32_t detectType = 0;
  uint32_t objectType = 0;
  uint32_t value38 = 0;
  ruk::string8_t detectName;
  uint32_t value5C = 0;
  uint32_t kind = 0;  // kWebObjectKind: a web object
  ruk::vector_t<uint8_t> bytes64;
  uint32_t unused74;
  uint64_t objectSize = 0;
  ruk::string16_t text80;
  ruk::string16_t objectName;  // full path of a file, or the address of a web object
  ruk::string16_t userName;
  uint64_t lastCheckBaseDate = 0;  // FILETIME
  uint64_t storeTime = 0;          // FILETIME; now at construction
  uint64_t sentTime = 0;           // FILETIME
  int64_t valueF8 = -1;
  // The detection settings, as the product presets them.
  uint16_t setting100 = 0;
  uint32_t setting104 = 10;
  uint32_t setting108 = 0;
  uint32_t setting10C = 10;
  uint8_t setting110 = 0;
  uint32_t setting114 = 255;
  uint8_t setting118 = 0;
  uint32_t setting11C = 0;
  uint32_t setting120 = 255;
  uint32_t setting124 = 15;
  uint32_t setting128 = 0xFFFF;
  uint32_t setting12C = 11;
  uint8_t setting130 = 1;
  uint32_t setting134 = 0;
  uint32_t setting138 = 0;
  uint32_t setting13C = 0;
  uint8_t setting140 = 0;
};
#pragma pack(pop)
static_assert(offsetof(ThreatItemDescription, threatId) == 0x20, "the product's layout");
static_assert(offsetof(ThreatItemDescription, detectName) == 0x3C, "the product's layout");
static_assert(offsetof(ThreatItemDescription, kind) == 0x60, "the product's layout");
static_assert(offsetof(ThreatItemDescription, objectSize) == 0x78, "the product's layout");
static_assert(offsetof(ThreatItemDescription, objectName) == 0xA0, "the product's layout");
static_assert(offsetof(ThreatItemDescription, userName) == 0xC0, "the product's layout");
static_assert(offsetof(ThreatItemDescription, storeTime) == 0xE8, "the product's layout");
static_assert(offsetof(ThreatItemDescription, setting100) == 0x100, "the product's layout");
static_assert(offsetof(ThreatItemDescription, setting110) == 0x110, "the product's layout");
static_assert(offsetof(ThreatItemDescription, setting12C) == 0x12C, "the product's layout");
static_assert(offsetof(ThreatItemDescription, setting140) == 0x140, "the product's layout");
static_assert(sizeof(ThreatItemDescription) == 324, "the product's layout");

struct ICollection : ruk::IObject {
  // slot 3: the number of objects.
  virtual ruk::result_t GetCount(uint32_t* count) = 0;
  // slot 4: fills the description of the object at `index`.
  virtual ruk::result_t GetItem(uint32_t index, ThreatItemDescription* description) = 0;

 protected:
  ~ICollection() = default;
};

// GetService(IManager::IID, kSidThreatManager).
constexpr uint32_t kSidThreatManager = 0x70A41152u;

struct IManager : ruk::IObject {
  static constexpr ruk::iid_t IID = 0xF1BFAFEEu;
  virtual ruk::result_t Reserved3() = 0;  // slot 3
  virtual ruk::result_t Reserved4() = 0;  // slot 4
  virtual ruk::result_t Reserved5() = 0;  // slot 5
  // slot 6: fills the description of the threat `threatId`.
  virtual ruk::result_t GetDescription(uint64_t threatId, ThreatItemDescription* description) = 0;
  // slot 7: the collection of `code` (reserved arguments 0, 0).
  virtual ruk::result_t GetCollection(uint32_t reserved1, uint32_t reserved2, int32_t code, ICollection** out) = 0;

 protected:
  ~IManager() = default;
};

}  // namespace threats

namespace antimalware {

struct IThreatsOperations : ruk::IObject {
  // GetService(IID, 0).
  static constexpr ruk::iid_t IID = 0x5756D124u;
  virtual ruk::result_t Reserved3() = 0;  // slot 3
  // slot 4: scans the threats.
  virtual ruk::result_t Scan(const ruk::vector_t<uint64_t>& threatIds) = 0;
  // slot 5: deletes the threats.
  virtual ruk::result_t Delete(const ruk::vector_t<uint64_t>& threatIds) = 0;
  virtual ruk::result_t Reserved6() = 0;  // slot 6
  // slot 7: restores one threat (reserved argument 0).
  virtual ruk::result_t Restore(uint64_t threatId, uint32_t reserved) = 0;

 protected:
  ~IThreatsOperations() = default;
};

}  // namespace antimalware

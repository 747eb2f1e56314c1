// The product's Task Manager, reached as the framework object behind the
// "TaskManager" proxy (remote API entry 14 or the export VDGetObjectProxy),
// and the queue object it opens. Its own slots take the object as `this`;
// messages to the product go through the object-system interface (slot 28)
// of the Task Manager, handler lists through its slots 40 and 41.
//
// Slots 1, 2, 3, 6, 9, 22 and 23 and their arguments are the ones the
// connector relies on. Choices made here once, where the product leaves a
// slot open:
// - slot 12 opens a named queue: (0, name, requesting object, mode, out
//   queue); the queue's own slots are those of IProductQueue below, and the
//   queue is closed through its object-system slot 23;
// - the queue's read answers 0x80000044 with the item's size in *outSize when
//   the buffer is too small; its clear (argument: the first index to remove)
//   removes the items from that index on;
// - a named service is a framework object with the IProductService slots
//   below (the crypto helper with ICryptoHelper's), handed out with slot 22
//   and given back with slot 23;
// - the report service is named "Report";
// - slot 4 is the request of a profile state (name, state, 0, 0, 0).
//
// Threading: the product may be called from any thread.
#pragma once

#include <cstdint>

#include "sdk/velda/object.h"
#include "sdk/velda/string_object.h"

class cSerializable;

namespace product {

// Names of the Task Manager's object and services.
constexpr char kTaskManagerName[] = "TaskManager";
constexpr char kServiceQuarantine[] = "quarantine";  // sid_TM_QUARANTINE
constexpr char kServiceNds[] = "Ulvaris";            // sid_TM_NDS
constexpr char kServiceProductServices[] = "ProductServices";
constexpr char kServiceCryptoHelper[] = "CryptoHelperService";
constexpr char kServiceReport[] = "Report";

// The queue the product keeps messages in while no connector is attached.
constexpr char kConnectorQueueName[] = "connector";

class IProductQueue;

class ITaskManager : public velda::IObject {
 public:
  virtual velda::result_t TmReserved0() = 0;  // 0
  // 1: stops the product (argument 0).
  virtual velda::result_t StopProduct(uint32_t reserved) = 0;
  // 2: reads a profile into a record; a null name reads the whole profile tree.
  virtual velda::result_t GetProfileInfo(const char* name, cSerializable* record) = 0;
  // 3: writes a profile or policy record, on behalf of `requester`.
  virtual velda::result_t SetProfileInfo(const char* name, const cSerializable* record, velda::IObject* requester,
                                         uint32_t reserved) = 0;
  // 4: asks the product to move a profile to a requested state (the three
  // further arguments 0).
  virtual velda::result_t RequestProfileState(const char* name, uint32_t state, uint32_t reserved1, uint32_t reserved2,
                                              uint32_t reserved3) = 0;
  virtual velda::result_t TmReserved5() = 0;  // 5
  // 6: deletes a profile.
  virtual velda::result_t DeleteProfile(const char* name, velda::IObject* requester) = 0;
  virtual velda::result_t TmReserved7() = 0;  // 7
  virtual velda::result_t TmReserved8() = 0;  // 8
  // 9: adds a profile.
  virtual velda::result_t AddProfile(uint32_t reserved, const cSerializable* profile, uint32_t flags,
                                     velda::IObject* requester) = 0;
  virtual velda::result_t TmReserved10() = 0;  // 10
  virtual velda::result_t TmReserved11() = 0;  // 11
  // 12: opens a named queue; *out is untouched on failure.
  virtual velda::result_t OpenQueue(uint32_t reserved, const char* name, velda::IObject* requester, uint32_t mode,
                                    IProductQueue** out) = 0;
  virtual velda::result_t TmReserved13() = 0;  // 13
  virtual velda::result_t TmReserved14() = 0;  // 14
  virtual velda::result_t TmReserved15() = 0;  // 15
  virtual velda::result_t TmReserved16() = 0;  // 16
  virtual velda::result_t TmReserved17() = 0;  // 17
  virtual velda::result_t TmReserved18() = 0;  // 18
  virtual velda::result_t TmReserved19() = 0;  // 19
  virtual velda::result_t TmReserved20() = 0;  // 20
  virtual velda::result_t TmReserved21() = 0;  // 21
  // 22: a service by name, requested by `requester` (may be null); *out is
  // untouched on failure.
  virtual velda::result_t GetService(uint32_t reserved, velda::IObject* requester, const char* name,
                                     velda::IObject** out, uint32_t reserved2) = 0;
  // 23: gives a service back.
  virtual velda::result_t ReleaseService(uint32_t reserved, velda::IObject* service) = 0;

 protected:
  ~ITaskManager() = default;
};
static_assert(sizeof(ITaskManager) == sizeof(void*), "an interface is one table pointer");

// The open mode the connector opens its queue with.
constexpr uint32_t kQueueOpenMode = 3;

class IProductQueue : public velda::IObject {
 public:
  // 0: the number of items.
  virtual velda::result_t GetCount(uint32_t* outCount) = 0;
  // 1: copies item `index` into the buffer; *outSize receives its size.
  virtual velda::result_t ReadItem(uint32_t index, void* buffer, uint32_t size, uint32_t* outSize) = 0;
  // 2: removes the items from index `from` on.
  virtual velda::result_t Clear(uint32_t from) = 0;

 protected:
  ~IProductQueue() = default;
};
static_assert(sizeof(IProductQueue) == sizeof(void*), "an interface is one table pointer");

// The services' own slots that later callers fix; until then every slot
// answers for itself. "ProductServices" keeps records by profile and value
// name; slots 4 and 5 (our choice) store and read one: (narrow profile
// name, narrow value name, record). A read fills the caller's record and
// answers 0x8000004C when nothing is kept under the names.
class IProductService : public velda::IObject {
 public:
  virtual velda::result_t ServiceSlot0() = 0;  // 0
  virtual velda::result_t ServiceSlot1() = 0;  // 1
  virtual velda::result_t ServiceSlot2() = 0;  // 2
  virtual velda::result_t ServiceSlot3() = 0;  // 3
  virtual velda::result_t StoreSettings(const char* profile, const char* valueName,
                                        const cSerializable* record) = 0;                                       // 4
  virtual velda::result_t ReadSettings(const char* profile, const char* valueName, cSerializable* record) = 0;  // 5
  virtual velda::result_t ServiceSlot6() = 0;   // 6
  virtual velda::result_t ServiceSlot7() = 0;   // 7
  virtual velda::result_t ServiceSlot8() = 0;   // 8
  virtual velda::result_t ServiceSlot9() = 0;   // 9
  virtual velda::result_t ServiceSlot10() = 0;  // 10
  virtual velda::result_t ServiceSlot11() = 0;  // 11
  virtual velda::result_t ServiceSlot12() = 0;  // 12
  virtual velda::result_t ServiceSlot13() = 0;  // 13
  virtual velda::result_t ServiceSlot14() = 0;  // 14
  virtual velda::result_t ServiceSlot15() = 0;  // 15
  // 16 ("ProductServices"): the product's text of a message id (narrow)
  // into the string object.
  virtual velda::result_t LocalizeMessage(const char* messageId, velda::IString* text) = 0;

 protected:
  ~IProductService() = default;
};

// "CryptoHelperService".
class ICryptoHelper : public velda::IObject {
 public:
  virtual velda::result_t CryptReserved0() = 0;  // 0
  virtual velda::result_t CryptReserved1() = 0;  // 1
  // 2: transforms the text of a text record (cSerString) in place. Flags:
  // 1 when the text is to be unprotected, 4 for the third mode.
  virtual velda::result_t CryptString(cSerializable* text, uint32_t flags) = 0;

 protected:
  ~ICryptoHelper() = default;
};
static_assert(sizeof(ICryptoHelper) == sizeof(void*), "an interface is one table pointer");

}  // namespace product

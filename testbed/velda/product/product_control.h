// The simulated product's part of vdremote.dll's control interface, reached
// through Control::Product() (testbed/velda/control.h): its life, profile
// tree, services, queue, remote service locator, the messages sent to it, the
// texts it answers, and the delivery of its own messages on a framework
// thread.
//
// State is plain tables; Control::Reset restores the default product:
// running, ready, a root profile with the children "Product" and
// "Protection", and "Protection" with "FileProtection" and "WebProtection",
// all in state 0x300031 and none a task (field 7 set); nothing else.
//
// Operation names for the call log and the fault plan (Control::Fail):
// "tm.N" (Task Manager slot N, with the profile or service name as text),
// "queue.N" (queue slot N), "crypto.2" (the crypto helper's transform; a
// forced failure leaves the text empty, as a failing helper writes it),
// "service.NAME.N", "locator.3" (args: interface id, sub-id),
// "source.IIIIIIII.N" (event source slot N, id in eight lower-case hex
// digits), "stats.3", "facade.3", "sys.28" (a message to the Task Manager),
// "sys.40" and "sys.41" (handler lists).
//
// Threading: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ruk/interfaces.h"
#include "sdk/velda/object.h"

class cSerializable;

namespace velda::testbed {

// A profile of the product's tree. `parent` empty: a direct child of the root.
struct ProductProfile {
  std::wstring name;
  std::wstring parent;
  std::wstring type;
  std::wstring displayName;
  uint32_t state = 0;
  uint32_t lastError = 0;
  uint32_t flags = 1;
  uint32_t notATask = 0;  // the profile's field 7
  // Field 17 of a cProfile read: the serid of the profile's statistics
  // record (0: none named). A read of the profile into a record based on
  // cTaskStatistics gives `percent` as its completion (field 2).
  uint32_t statisticsSerId = 0;
  uint32_t percent = 0;
  int32_t kind = -1;  // the profile's field 5
  // Task content (profile_content.h): read into profile and settings
  // records, and taken back from the profiles and settings written.
  uint32_t noSchedule = 0;
  uint32_t creationDate = 0;
  uint32_t settingsSerid = 0;  // a fresh record of this type as the settings; 0: none
  uint32_t settingsFlag = 1;   // its task-settings flag word
  // The four values of a CHipsSettings that "HipsTask" mirrors.
  uint32_t hipsWord108 = 0;
  uint64_t hipsValue110 = 0;
  uint32_t hipsWord118 = 0;
  uint32_t hipsWord11C = 0;
  std::string schedule;  // the schedule's fields as bytes; empty: a fresh schedule
  uint32_t accountSet = 0;
  std::wstring accountName;
  std::wstring accountPassword;  // in the product's protected form
};

// A call of Task Manager slots 3, 6 or 9, as the product saw it.
struct ProfileWrite {
  int slot;
  std::wstring name;  // the name argument (3, 6) or the profile's name (9)
  uint32_t serid;     // of the record (3, 9)
  uint32_t flags;     // the flags argument (3, 9)
  velda::IObject* requester;
  // Slot 3 with a profile (cProfile, cProfileEx) or a policy node (cCfgEx):
  // the record's tree as "type/name", children in brackets
  // ("appctl/A[x/B,y/C]"); its configuration's content mask; whether both
  // policy masks of every configuration in the tree and of its settings
  // records are zero; the serid of the top configuration's settings (0:
  // none).
  std::wstring shape;
  uint32_t contentMask = 0;
  bool policyMasksClear = true;
  uint32_t settingsSerid = 0;
};

// A node of the product's policy (testbed/velda/product/policy_tree.h).
struct PolicyNodeInfo {
  std::wstring type;
  std::wstring name;
  uint32_t settingsSerid;  // 0: none
  std::vector<PolicyNodeInfo> children;
};

// A store (slot 4) or read (slot 5) of "ProductServices", as it saw it.
struct StoredSettingsCall {
  bool store;
  std::string profile;
  std::string valueName;
  uint32_t serid;  // of the caller's record
  result_t result;
};

// A message sent to the Task Manager (object-system slot 28).
struct ProductMessage {
  uint32_t msgClass;
  uint32_t msgId;
  velda::IObject* context;
  enum Payload { kNone, kBytes, kRecord } payload;
  std::string bytes;           // kBytes: a copy of the buffer
  uint32_t serid;              // kRecord
  std::wstring text;           // kRecord: the text of the small text records (server
                               // text, request text; a scan request's first scan object's ids)
  std::vector<int32_t> words;  // kRecord: their number fields (last-connection time, ids;
                               // a scan request's number of scan objects)
};

// A service handed out by slot 22.
struct ServiceRequest {
  std::string name;
  velda::IObject* requester;
  velda::IObject* service;  // null when refused
  bool released;
};

// One structure the GNX routing service (remote locator service
// 0x5550F316, operation "gnx.3") received, copied out in plain types.
struct GnxRouteCopy {
  std::string type;
  std::string address;
  std::string reserved;
  uint16_t port;
  uint32_t weight;
};
struct GnxKeyCopy {
  uint32_t type, id, ctime, ttl;
  std::vector<std::pair<uint32_t, std::string>> pubKeys;  // format, bytes
  std::vector<std::pair<uint32_t, std::string>> privKeys;
};
struct GnxSettingsCopy {
  std::vector<GnxRouteCopy> routes;
  bool replaceRoutes;
  std::vector<GnxKeyCopy> keys;
  uint32_t thread;  // the thread that handed it over
};

// The receive procedure a delivery calls on the framework thread, with the
// context it was installed with as first argument (the connector's message
// receiver object, once start-up builds it).
using ProductMessageProc = result_t (*)(void* context, uint32_t msgClass, uint32_t msgId, velda::IObject* object,
                                        velda::IObject* msgContext, void* receivePoint, void* buffer, uint32_t* size);

class ProductControl {
 public:
  // Life. Kill: every proxy held dies (the alive check fails) and no new
  // proxy is handed out; Revive: the product answers again.
  virtual void Kill() = 0;
  virtual void Revive() = 0;
  // Bit 0 of the "Product" profile's ready flags: set while not ready.
  virtual void SetReady(bool ready) = 0;
  virtual size_t StopRequests() = 0;  // Task Manager slot 1 calls

  // The profile tree (children of the root, in insertion order).
  virtual void SetProfile(const ProductProfile& profile) = 0;  // adds or replaces by name
  virtual void SetProfileState(const std::wstring& name, uint32_t state, uint32_t lastError) = 0;
  virtual void RemoveProfile(const std::wstring& name) = 0;
  virtual std::vector<ProductProfile> Profiles() = 0;
  virtual std::vector<ProfileWrite> ProfileWrites() = 0;
  // Adds the product's tasks: "Hips" (CHipsSettings), "HipsTask",
  // "SW_PDM" with two sub-profiles, "EntAppControl"
  // (cEntAppControlSettings), "SW2", the updater "Updater" (kind 4,
  // cUpdaterSettings), the group task "GroupScan" (flags 0x11) and the
  // scheduled scan "Scan_Objects" (daily at 10:30, an account).
  virtual void AddTaskProfiles() = 0;

  // Services: a name with a result set is refused with it.
  virtual void SetServiceResult(const std::string& name, result_t result) = 0;
  virtual std::vector<ServiceRequest> ServiceRequests() = 0;
  // The crypto helper's answers: input text to output text. Without an
  // answer, a protect (flags bit 0 clear) gives "{vp:" and four upper-case
  // hex digits per UTF-16 unit and "}", a recover (bit 0 set) turns that
  // form back (a malformed one fails with 0x80000046) and leaves any other
  // text as it is. The calls as (flags, input) pairs.
  virtual void SetCryptAnswer(const std::wstring& input, const std::wstring& output) = 0;
  virtual std::vector<std::pair<uint32_t, std::wstring>> CryptCalls() = 0;
  // What "ProductServices" keeps by profile and value name (a null record
  // forgets it), and its stores and reads in order.
  virtual void SetStoredSettings(const std::string& profile, const std::string& valueName,
                                 const cSerializable* record) = 0;
  virtual std::vector<StoredSettingsCall> StoredSettingsCalls() = 0;
  // The text "ProductServices" localizes a message id into (slot 16,
  // "service.ProductServices.16" with the id as text); unknown ids answer
  // 0x8000004C.
  virtual void SetLocalizedText(const std::string& messageId, const std::wstring& text) = 0;

  // The product-wide statistics' installed fixes ("." separated), and the
  // anti-virus statistics of the "Ulvaris" profile (none while not present).
  virtual void SetInstalledFixes(const std::wstring& text) = 0;
  // The named profile is read with its policy masks set.
  virtual void SetProfilePolicyMasks(const std::wstring& name) = 0;
  virtual void SetNdsStatistics(bool present, uint32_t basesDate, uint32_t baseRecords) = 0;

  // The policy's top-level nodes by type: added or replaced (settings null:
  // none), removed, and listed in order.
  virtual void SetPolicyNode(const std::wstring& type, const std::wstring& name, const cSerializable* settings) = 0;
  virtual void RemovePolicyNode(const std::wstring& type) = 0;
  virtual std::vector<PolicyNodeInfo> PolicyNodes() = 0;

  // The "connector" queue: items as bytes, in order. An unreadable item
  // fails its read with 0x8000004B.
  virtual void AddQueueItem(const std::string& bytes, bool readable = true) = 0;
  // A record as an item, in the framework's serialized form (root slot 34
  // rebuilds it); false when the record has no such form.
  virtual bool AddQueueRecord(const cSerializable& record) = 0;
  virtual std::vector<std::string> QueueItems() = 0;
  virtual size_t OpenQueues() = 0;

  // Messages sent to the product, in order.
  virtual std::vector<ProductMessage> Messages() = 0;
  virtual void ClearMessages() = 0;
  // Handler entries registered on Task Manager proxies, in registration order.
  virtual std::vector<velda::MsgHandlerEntry> RegisteredHandlers() = 0;

  // Texts the product answers requests with, by message id and key: the
  // profile name (0xE8D6A742), the error as "%08x" (0x7EA80F1E), the two id
  // words as "%08x:%08x" (0x86382722, 0xC4F68FC1), "" (0x3DD90B64).
  virtual void SetTextAnswer(uint32_t msgId, const std::wstring& key, const std::wstring& text) = 0;

  // The remote service locator's objects.
  virtual std::vector<ruk::IObject*> Subscribers(uint32_t sourceId) = 0;
  virtual void SetThreatStatistics(const uint32_t (&words)[8]) = 0;
  virtual ruk::IObject* AgentCallback() = 0;  // the one the facade holds
  virtual size_t LiveLocatorObjects() = 0;    // locators, sources, statistics,
                                              // facades not released

  // Delivery of the product's messages on a framework thread.
  virtual void SetMessageReceiver(ProductMessageProc procedure, void* context) = 0;
  // Delivers on the framework thread and waits for the answer; without a
  // receiver the answer is 0x8000006B.
  virtual result_t DeliverProductMessage(uint32_t msgClass, uint32_t msgId, void* buffer, uint32_t* size) = 0;
  // Delivers on a framework thread of its own and returns at once;
  // WaitDeliveries waits until every such delivery has returned.
  virtual void PostProductMessage(uint32_t msgClass, uint32_t msgId, void* buffer, uint32_t* size) = 0;
  virtual void WaitDeliveries() = 0;

  // The bases-information record (0x220500) under the product's "Data"
  // key of the machine root; Reset removes it.
  virtual bool SetBasesInfo(uint32_t basesDate, uint32_t recordCount) = 0;
  virtual void RemoveBasesInfo() = 0;

  // The product telling the handlers registered for its profile class
  // (0xC5F5A72E) about a profile of its tree: a cProfileBase with the tree's
  // values as a record payload, delivered to each such handler's receiver on
  // a framework thread of its own (Control::DeliverMessage), in registration
  // order. The answers in that order; none for an unknown name.
  virtual std::vector<result_t> SendProfileMessage(uint32_t msgId, const std::wstring& name) = 0;

  // Field 85 (the GNX proxy status) of the "Product" profile's settings.
  virtual void SetGnxProxyStatus(uint32_t status) = 0;
  // "Product" answered without a settings record.
  virtual void SetProductSettingsMissing(bool missing) = 0;
  // What the GNX routing service received, in order.
  virtual std::vector<GnxSettingsCopy> GnxSettingsReceived() = 0;
  // Blocks the routing service's slot until ReleaseGnxService (for tests of
  // an update that runs while something else happens); the number of calls
  // waiting there now.
  virtual void HoldGnxService(bool hold) = 0;
  virtual size_t GnxCallsHeld() = 0;

  // Inside the next `times` calls of `op` (-1: every one), before it
  // answers, the product delivers the message to every receiver registered
  // for its class and waits for each (inside_call_deliveries.h); the
  // profile class carries the named profile.
  virtual void DeliverInsideCall(const std::string& op, uint32_t msgClass, uint32_t msgId, int times = 1,
                                 const std::wstring& profile = L"Protection") = 0;

 protected:
  ~ProductControl() = default;
};

// The one instance, for the module's control interface.
ProductControl& TheProductControl();

}  // namespace velda::testbed

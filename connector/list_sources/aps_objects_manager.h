// ApsObjectsManager: the connector's one gateway to the product's GNX store
// of persistent ask-user objects (the APS objects), which the agent sees as
// items of the "Quarantine" list under ids "APS" + 32 lower-case hex digits.
//
// It turns the store's 16-byte ids into item ids and back, lists the
// objects, builds an object's item Params, reads an object's body in chunks
// (for the item file and the package), refuses every action with a
// localized error event, and forwards the store's add and remove events as
// single-item list changes of "Quarantine". It keeps no objects: each
// operation asks the store afresh (remote_api::GetServiceLocator, whose
// VeldaException passes to the caller) and lets it go when it ends.
//
// The product link creates it at start-up (locator factory) and gives it the
// agent's notifier; on connect it subscribes it to the store's events and
// hands it the product services, and on disconnect undoes both.
//
//   manager->SubscribeGnxApsEvents(remoteLocator.get());
//   manager->SetProductServices(productServices);
//
// Threading: OnObjectAdded / OnObjectRemoved run on the product's event
// thread and are barriers (nothing escapes into the event source; without a
// notifier they publish nothing and answer kErrNotInitialized). The other operations
// run on agent threads. Subscription changes run on the product link's
// connect / disconnect path, which the product link serializes. The lock
// guards the product services pointer only; SetProductServices and the whole
// of LocalizeString (the product call included) run under it. The agent's
// errors from PublishEvent pass out of NotifyYverlan and the action path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/framework_objects.h"
#include "common/lock.h"
#include "connector/events/notificator_holder.h"
#include "ruk/object.h"
#include "ruk/objptr.h"
#include "ruk/service_strategy.h"
#include "sdk/agent/zqpar.h"
#include "sdk/product/event_receiver_interfaces.h"
#include "sdk/product/gnx_aps_store.h"
#include "sdk/velda/object.h"

// The text of the path after its last back or forward slash; the whole
// path without one.
std::wstring FileNamePartOfPath(const ruk::string16_t& path);

// The name an APS object's file goes by: the file-name part of its path,
// unless that part is empty, "." or "..", or holds ':' or a character below
// 0x20 (a store path the agent must not take as a name), when the item id
// stands for it; as a package entry also when it is "info.txt" in any case,
// which would collide with the package's own entry.
std::wstring ApsFileTitle(const std::wstring& fileNamePart, const std::wstring& itemId, bool packageEntry);

class ApsObjectsManager : public gnx::IPersistentConfirmedAskUserEvents,
                          public ruk::ObjectRootEx<ruk::StoreServiceStrategy>,
                          public connector_helpers::NotificatorHolder {
 public:
  using Interfaces = ruk::InterfaceList<gnx::IPersistentConfirmedAskUserEvents>;
  explicit ApsObjectsManager(ruk::IServiceLocator* locator);

  // Subscribes to the GNX ask-user events source (0x31A6D1B3) of the
  // locator; a subscription held before is ended first. Failures are traced.
  void SubscribeGnxApsEvents(ruk::IServiceLocator* locator);
  void UnsubscribeGnxApsEvents();
  // Borrowed, not counted; null clears it.
  void SetProductServices(velda::IObject* services);

  // The store's manager, or null (traced) when the product refuses it; the
  // locator's answer goes to *result when given (kErrNotFound for a success
  // that handed back none).
  ruk::objptr_t<gnx::IPersistentConfirmedAskUserObjectManager> GetApsGnxManager(ruk::result_t* result = nullptr);
  // Whether the locator's failure to hand out the store says the product
  // holds none (not found, not implemented or not supported), rather than
  // that the product failed to answer.
  static bool NoStore(ruk::result_t result);

  // At least 4 characters, the first three "APS" (case-sensitive).
  static bool IsApsObject(const std::wstring& itemId);
  static std::wstring ApsIdToText(const gnx::ApsObjectId& id);
  // All zeros unless the text is exactly 35 characters; the prefix is not tested.
  static gnx::ApsObjectId ApsIdTextToBytes(const std::wstring& itemId);

  // Appends every object's item id in the store's order; false (ids
  // untouched) without a store or when it fails. `readFailed`, when given,
  // tells the two apart: true when the locator failed to answer for the
  // store (NoStore false) or there was a store and its read failed.
  bool AppendApsObjectsList(std::vector<std::wstring>& ids, bool* readFailed = nullptr);
  // The store's description; false for a non-APS id, no store, a failure.
  bool GetApsObjectInfo(const std::wstring& itemId, gnx::ApsObjectInfo& info);
  // The item Params, handed over whole into *params; false (untouched) as above.
  bool GetApsObjectInfo(const std::wstring& itemId, ZQPAR::Params** params);
  // At most sizeRequested bytes of the body from startOffset into buffer, and
  // their count into *sizeReturned, even when the store answers more: 0;
  // kErrInvalidArgument for a non-APS id or null pointers, kErrNotReady without a
  // store, the store's failure (count untouched).
  ruk::result_t GetApsObjectBodyChunk(const std::wstring& itemId, uint64_t startOffset, uint32_t sizeRequested,
                                      uint32_t* sizeReturned, void* buffer);
  // Refuses the action with one error event; true when the id is an APS id.
  bool DoApsObjectAction(const std::wstring& itemId, const std::wstring& actionName);

  // gnx::IPersistentConfirmedAskUserEvents: "NLST: ItemAdded" / "NLST: ItemDeleted".
  ruk::result_t OnObjectAdded(const gnx::ApsObjectId* id) override;
  ruk::result_t OnObjectRemoved(const gnx::ApsObjectId* id) override;

  // One single-item list change of "Quarantine", with "ListItemError" when
  // the description is not empty: 0; kErrNotInitialized without a notifier;
  // kErrOutOfMemory when no Params can be made.
  ruk::result_t NotifyYverlan(const std::wstring& itemId, const std::wstring& eventType, std::wstring errorDescription);
  ruk::result_t SendActionErrorToYverlan(const std::wstring& itemId, const std::wstring& eventType,
                                         const std::string& messageId);
  // Replaces text only by a non-empty localized text of the product services.
  void LocalizeString(const std::string& messageId, std::wstring& text);

 protected:
  ~ApsObjectsManager();

 private:
  qvr::Lock m_lock;
  velda::IObject* m_productServices = nullptr;
  RukEventSubscription m_subscription;
};

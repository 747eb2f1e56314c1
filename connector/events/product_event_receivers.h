// The six receivers of product events that the product link creates at
// start-up and subscribes to the product's event sources while the product
// is attached: application start log, application control, anti-malware
// threats, full-disk encryption information, full-disk encryption service
// and file-level encryption errors.
//
// Each is created as ruk::Object<Receiver, ruk::LocatorObjectFactory>: its
// memory comes from the locator's allocator and goes back to it on the last
// Release; it keeps the locator, its allocator and its tracer (one reference
// each) and the agent's notifier. The application start log, application
// control and anti-malware receivers turn their events into agent events
// (connector/network_lists/app_ctrl_event_receivers.cpp and
// threat_events_receiver.cpp), the three encryption receivers theirs into
// agent events and notices (connector/encryption/encryption_event_receivers.cpp).
//
// Every event method is a barrier (connector/events/receiver_barrier.h):
// nothing thrown while publishing reaches the product's event source.
//
// Threading: created and given the notifier on the start-up thread; the
// reference count is interlocked, so the product's threads may hold and
// release receivers at any time. Event methods keep no state between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "connector/events/notificator_holder.h"
#include "ruk/object.h"
#include "ruk/service_strategy.h"
#include "sdk/product/event_receiver_interfaces.h"

namespace connector_helpers {

// What every receiver is made of: its events interface, the locator part
// and the notifier.
template <class Events>
class EventReceiverBase : public Events, public ruk::ObjectRootEx<ruk::StoreServiceStrategy>, public NotificatorHolder {
 public:
  using Interfaces = ruk::InterfaceList<Events>;
  explicit EventReceiverBase(ruk::IServiceLocator* locator) : ObjectRootEx(locator) {}

 protected:
  ~EventReceiverBase() = default;
};

}  // namespace connector_helpers

namespace app_ctrl {

// Application start log changes, published as single-item list changes of
// "AppControl" ("ListItemId": the id as 16 lower-case hexadecimal digits).
// Each answers 0, 0x8000006B without a notifier (nothing published), or
// connector_helpers::kPublishFailed when the agent refused the event.
class AppStartLogEventReciever : public connector_helpers::EventReceiverBase<IApplicationStartLogEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
  ruk::result_t OnRecordAdded(const uint64_t& id) override;
  ruk::result_t OnRecordModified(const uint64_t& id) override;
  ruk::result_t OnRecordDeleted(const uint64_t& id) override;

 private:
  ruk::result_t Publish(const wchar_t* eventType, uint64_t id);
};

// Application launch verdicts, published as the agent's launch events.
class ApplicationControlEventReciever
    : public connector_helpers::EventReceiverBase<IEnterpriseApplicationControlEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
  // 0; 0x8000006B without a notifier, 0x8000004A for a verdict that is none
  // of the four (nothing published either way); kPublishFailed when the
  // agent refused the event.
  ruk::result_t OnLaunchVerdict(const AppLaunchRecord& launch, const AppVerdictContext& context,
                                uint32_t verdict) override;
  // A denied or tested launch: PARAM_1, 2, 4, 5, 3. The agent's errors pass.
  void SendLaunchEvent(const std::wstring& eventType, const AppLaunchRecord& launch, const AppVerdictContext& context);

 private:
  void SendLaunchedEvent(const AppLaunchRecord& launch);
};

}  // namespace app_ctrl

namespace antimalware {

// Threat storage-state changes, grouped per list and event type into
// multi-item list changes of "TIF", "Backup" and "Quarantine".
class ThreatEventsReciever : public connector_helpers::EventReceiverBase<IThreatEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
  // Always 0. Each group is published under its own barrier, so a group the
  // agent refuses (reported and traced) does not cost the others theirs.
  ruk::result_t OnThreatsStateChanged(const ruk::vector_t<ThreatStorageStateChange>& changes) override;
  // One multi-item event; nothing without a notifier, list name, event type
  // or ids. The agent's errors pass to the caller (an item action passes
  // them on to the agent).
  void PublishListItemsEvent(const std::vector<uint64_t>& ids, std::wstring listName, std::wstring eventType);
};

}  // namespace antimalware

// Full-disk encryption information events
// (connector/encryption/encryption_event_receivers.cpp): a change of the
// escrow data is published as "EV_ENCRYPTION_INFO_MODIFIED" with an empty
// Params. 0; 0x8000006B without a notifier; kPublishFailed when the agent
// refused the event.
class FdeInfoProviderEventReceiver
    : public connector_helpers::EventReceiverBase<data_protection::facade::IFdeInfoProviderEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
  ruk::result_t OnChange() override;
};

// Full-disk encryption service events: a change of the disk accounts tells
// the agent that the settings of the "DiskAccounts" tasks changed. Answers
// as above.
class FdeServiceProviderEventsReciever
    : public connector_helpers::EventReceiverBase<data_protection::facade::IFdeServiceProviderEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
  ruk::result_t OnDiskAccountsChanged() override;
};

namespace FileEncryption {

// File-level encryption error events, published as single-item list changes
// of "DataProtectionErrors" when the error is to be shown
// (fle_helpers::isErrorPublishable; a removal always is), followed for
// type 12 by an application-properties change. Answers as above.
class EncryptionErrorsStorageEventsReciever
    : public connector_helpers::EventReceiverBase<IEncryptionErrorsStorageEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
  ruk::result_t OnErrorAdded(const EncryptionError& error) override;
  ruk::result_t OnErrorModified(const EncryptionError& error) override;
  ruk::result_t OnErrorRemoved(const EncryptionError& error) override;

 private:
  ruk::result_t Publish(const EncryptionError& error, const wchar_t* eventType, const char* heldBackTrace,
                        const char* doneTrace, bool always);
};

}  // namespace FileEncryption

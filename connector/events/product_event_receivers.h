// The six receivers of product events that the product link creates at
// start-up and subscribes to the product's event sources while the product
// is attached: application start log, application control, anti-malware
// threats, full-disk encryption information, full-disk encryption service
// and file-level encryption errors.
//
// Each is created as ruk::Object<Receiver, ruk::LocatorObjectFactory>: its
// memory comes from the locator's allocator and goes back to it on the last
// Release; it keeps the locator, its allocator and its tracer (one reference
// each) and the agent's notifier. What a receiver does with an event comes
// with the event sources' operations (sdk/product/event_receiver_interfaces.h);
// until then a receiver only answers its interface id.
//
// Threading: created and given the notifier on the start-up thread; the
// reference count is interlocked, so the product's threads may hold and
// release receivers at any time.
#pragma once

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

// Application start log events: published to the agent as application
// control list changes once the start-log source's operations are declared.
class AppStartLogEventReciever : public connector_helpers::EventReceiverBase<IApplicationStartLogEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
};

// Enterprise application-control events (event operations: to come with the source).
class ApplicationControlEventReciever
    : public connector_helpers::EventReceiverBase<IEnterpriseApplicationControlEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
};

}  // namespace app_ctrl

namespace antimalware {

// Threat events of the anti-malware facade (event operations: to come with the source).
class ThreatEventsReciever : public connector_helpers::EventReceiverBase<IThreatEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
};

}  // namespace antimalware

// Full-disk encryption information events (event operations: to come with the source).
class FdeInfoProviderEventReceiver
    : public connector_helpers::EventReceiverBase<data_protection::facade::IFdeInfoProviderEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
};

// Full-disk encryption service events (event operations: to come with the source).
class FdeServiceProviderEventsReciever
    : public connector_helpers::EventReceiverBase<data_protection::facade::IFdeServiceProviderEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
};

namespace FileEncryption {

// File-level encryption error events (event operations: to come with the source).
class EncryptionErrorsStorageEventsReciever
    : public connector_helpers::EventReceiverBase<IEncryptionErrorsStorageEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
};

}  // namespace FileEncryption

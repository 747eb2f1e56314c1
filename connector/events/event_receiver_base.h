// What every receiver of product events is made of: its events interface,
// the locator part and the agent's notifier. The product link creates each
// receiver at start-up and subscribes it to the product's event sources while
// the product is attached; the receivers themselves live with the concern
// whose events they turn into agent events.
//
// Each is created as ruk::Object<Receiver, ruk::LocatorObjectFactory>: its
// memory comes from the locator's allocator and goes back to it on the last
// Release; it keeps the locator, its allocator and its tracer (one reference
// each) and the agent's notifier. Every event method is a barrier
// (connector/events/receiver_barrier.h): nothing thrown while publishing
// reaches the product's event source.
//
// Threading: created and given the notifier on the start-up thread; the
// reference count is interlocked, so the product's threads may hold and
// release receivers at any time. Event methods keep no state between calls.
#pragma once

#include "connector/events/notificator_holder.h"
#include "ruk/object.h"
#include "ruk/service_strategy.h"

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

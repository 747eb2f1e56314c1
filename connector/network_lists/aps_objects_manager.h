// ApsObjectsManager: the receiver of the product's GNX ask-user events, which
// keeps the objects the agent's network lists report. The product link
// creates it at start-up (locator factory), gives it the agent's notifier,
// subscribes it and hands it the product services on connect, and undoes
// both on disconnect.
//
// Its work (the events source, the objects it keeps) comes with the network
// lists subsystem: Subscribe and Unsubscribe do nothing yet; the product
// services are kept under the manager's own lock.
//
// Threading: the reference count is interlocked; SetProductServices from any
// thread.
#pragma once

#include "common/framework_objects.h"
#include "common/lock.h"
#include "connector/events/notificator_holder.h"
#include "ruk/object.h"
#include "ruk/service_strategy.h"
#include "sdk/product/event_receiver_interfaces.h"
#include "sdk/velda/object.h"

class ApsObjectsManager : public gnx::IPersistentConfirmedAskUserEvents,
                          public ruk::ObjectRootEx<ruk::StoreServiceStrategy>,
                          public connector_helpers::NotificatorHolder {
 public:
  using Interfaces = ruk::InterfaceList<gnx::IPersistentConfirmedAskUserEvents>;
  explicit ApsObjectsManager(ruk::IServiceLocator* locator);

  void SubscribeGnxApsEvents(ruk::IServiceLocator* locator);  // the events source: to come
  void UnsubscribeGnxApsEvents();
  void SetProductServices(velda::IObject* services);

 protected:
  ~ApsObjectsManager();

 private:
  qvr::Lock m_lock;
  velda::IObject* m_productServices = nullptr;
  RukEventSubscription m_subscription;
};

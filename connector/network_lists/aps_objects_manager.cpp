/*
 * Ends the event subscription on request and at destruction, and replaces the product services
 * pointer under the manager's lock, since any thread may set it.
 */
#include "connector/network_lists/aps_objects_manager.h"

ApsObjectsManager::ApsObjectsManager(ruk::IServiceLocator* locator) : ObjectRootEx(locator) {}

ApsObjectsManager::~ApsObjectsManager() { m_subscription.Unsubscribe(); }

void ApsObjectsManager::SubscribeGnxApsEvents(ruk::IServiceLocator*) {}

void ApsObjectsManager::UnsubscribeGnxApsEvents() { m_subscription.Unsubscribe(); }

void ApsObjectsManager::SetProductServices(velda::IObject* services) {
  qvr::LockGuard guard(m_lock);
  m_productServices = services;
}

// The product link's access to the product's Task Manager: the proxy of the
// framework's remote object, the services each connection fetches through it
// (connector/link_services/service_set.h) with their use counts, the Task
// Manager lock, and the wrappers every other part of the link calls the
// product through: liveness, profile reads and writes, the services, password
// protection through the crypto helper, the product's stop, a named service
// for one use.
//
// Lifetime: the link owns it from its constructor to its destructor. Only
// the connector task and shutdown publish the proxy or let it go (with the
// services), and a disconnect gives a connection's services back; the name
// is set at start-up and freed with the proxy at shutdown.
//
// Threading: the wrappers may be called from any thread, also from inside a
// delivery the product makes during its own call. Each holds the lock shared
// for its whole length, so the proxy it uses stays valid until it returns;
// the lock is taken exclusively only to publish or empty the proxy and the
// current service set, never across a product call (the product may deliver
// inside its own call, and the delivery may need the lock shared). A service
// is handed out as a use of its set instead, since its users re-enter the
// wrappers and the lock is not re-entrant. A give-back of the services waits
// for their uses in flight with no lock of its own held, so it must not run
// on a thread that holds a use. The product-link lock is never taken here.
//
//   const link_services::ServiceUse quarantine = access.QbGetService();
//   if (!quarantine) return missing;
//   access.WithTaskManager([&](product::ITaskManager* tm) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "common/framework_objects.h"
#include "common/lock.h"
#include "connector/framework/remote_object_proxy.h"
#include "connector/framework/velda_loader.h"
#include "connector/link_services/service_set.h"
#include "sdk/product/task_manager.h"
#include "sdk/velda/object.h"
#include "sdk/velda/results.h"

class cSerializable;
class cProfileBase;
class cRecString;

namespace product_link {

class TaskManagerAccess {
 public:
  // `receiver` is the link's message receiver, named as the requester of
  // profile writes and of the quarantine service.
  TaskManagerAccess(CVeldaLoader& loader, const AutoObject& receiver);
  TaskManagerAccess(const TaskManagerAccess&) = delete;
  TaskManagerAccess& operator=(const TaskManagerAccess&) = delete;

  // The proxy's life (the connector task and shutdown only).
  //
  // Start-up: the name the proxy is asked for by.
  bool SetName(const char* name) { return m_proxy.SetName(name); }
  const char* Name() const { return m_proxy.m_pName; }
  bool HasProxy();
  void Publish(velda::IObject* proxy);
  // A disconnect begins: no use of the current set starts any more.
  void ShutServices();
  // The current set given back once its uses in flight have ended.
  void ReleaseServices() { GiveBackServices(false); }
  // The services and the proxy; the name stays for the next connect attempt.
  void ReleaseProxyOnly() { GiveBackServices(true); }
  // The services, the proxy and the name.
  void Release();

  // Runs `fn` with the proxy (null without one) under the shared hold.
  template <class Fn>
  auto WithTaskManager(Fn&& fn) {
    std::shared_lock<qvr::SharedLock> hold(m_lock);
    return fn(static_cast<product::ITaskManager*>(m_proxy.m_pProxy));
  }

  bool IsTaskManagerAlive();
  bool GetProfileInfo(const char* name, cSerializable* record);
  bool QueryProfileInfo(const char* name, cSerializable* record);
  bool SetProfileInfo(const char* name, const cSerializable* record);
  // kErrNoTaskManager without a Task Manager; else the product's result.
  velda::result_t AddProfile(const cProfileBase* profile, uint32_t flags);
  bool DeleteProfile(const char* name);
  bool GetProfileState(const char* name, uint32_t* state);
  link_services::ServiceUse QbGetService() { return UseService(link_services::ServiceSet::kQuarantine); }
  link_services::ServiceUse NDSGetService() { return UseService(link_services::ServiceSet::kNds); }
  link_services::ServiceUse GetProductServices() { return UseService(link_services::ServiceSet::kProductServices); }
  // A use of a service of the current set (made on the first use after a
  // connect), fetched into the set when it has none and `fetch` is set.
  link_services::ServiceUse UseService(link_services::ServiceSet::Slot slot, bool fetch = true);
  bool CryptString(cRecString& text, bool second, bool third);
  // Asks the product to stop; false without a Task Manager.
  bool StopProduct();
  // A service by name for one use, given back right after it, all under the
  // shared hold: the lookup's result (kErrNotInitialized without a Task
  // Manager); `use` runs only for a service.
  velda::result_t WithNamedService(const char* name, const std::function<void(velda::IObject*)>& use);

  // For the device-control monitor, which calls the product on its own
  // ticks under the shared hold, and for tests.
  RemoteObjectProxy& Proxy() { return m_proxy; }
  qvr::SharedLock& Lock() { return m_lock; }

 private:
  void GiveBackServices(bool proxyToo);

  CVeldaLoader& m_loader;
  const AutoObject& m_receiver;
  RemoteObjectProxy m_proxy;
  // Shared across each product call, exclusive while the proxy or the
  // current set is published or emptied.
  qvr::SharedLock m_lock;
  // The services the current connection fetched (null before the first use
  // and after a give-back), and the lock that guards the pointer only.
  qvr::Lock m_servicesLock;
  std::shared_ptr<link_services::ServiceSet> m_services;
};

}  // namespace product_link

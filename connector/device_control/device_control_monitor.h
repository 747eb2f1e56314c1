// device_control_task::DeviceControlMonitor: the runnable that watches the
// product's device-control state and reports changes to the agent. The
// product link creates it at start-up (locator factory), gives it the
// agent's notifier, starts it on connect and stops it on disconnect.
//
// Its work (the known hardware ids, the framework timer every 60000 ms, the
// reports) comes with the device-control subsystem: for now Start keeps the
// Task Manager proxy, Stop forgets it, and Run does nothing.
//
// Threading: Start and Stop under the product link's lock; Run on the
// framework timer's thread once started.
#pragma once

#include <set>
#include <string>

#include "connector/events/notificator_holder.h"
#include "ruk/interfaces.h"
#include "ruk/object.h"
#include "ruk/service_strategy.h"

class RemoteObjectProxy;

namespace device_control_task {

class DeviceControlMonitor : public ruk::IRunnable,
                             public ruk::ObjectRootEx<ruk::StoreServiceStrategy>,
                             public connector_helpers::NotificatorHolder {
 public:
  using Interfaces = ruk::InterfaceList<ruk::IRunnable>;
  explicit DeviceControlMonitor(ruk::IServiceLocator* locator) : ObjectRootEx(locator) {}

  ruk::result_t Run() override { return ruk::sOk; }  // the periodic device check: to come
  void Start(RemoteObjectProxy* taskManager) { m_taskManager = taskManager; }
  void Stop() { m_taskManager = nullptr; }

 protected:
  ~DeviceControlMonitor() = default;

 private:
  std::set<std::wstring> m_knownHardwareIds;
  RemoteObjectProxy* m_taskManager = nullptr;
};

}  // namespace device_control_task

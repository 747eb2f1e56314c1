// device_control_task::DeviceControlMonitor: the runnable that watches the
// product's device list once a minute and announces every hardware id it
// has not seen before as added to the "Device Control" list. The product
// link creates it at start-up (locator factory), gives it the agent's
// notifier, starts it on connect and stops it on disconnect; the known ids
// live as long as the monitor, so a reconnect reports nothing seen before.
//
// Threading: Start and Stop under the product link's lock; Run on the
// framework timer's thread. The monitor's own lock guards the Task Manager
// proxy and the known ids; Run publishes outside it, and Stop cancels the
// timer before it takes the lock, so a tick racing Stop and an agent that
// stops integration from inside the event a tick publishes cannot deadlock.
// The device service is given back after every tick. A tick uses the proxy
// under the link's Task Manager lock (shared), which the link takes
// exclusively to let the proxy go: a product that dies between two ticks
// cannot take the proxy from under a tick.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "common/lock.h"
#include "connector/events/notificator_holder.h"
#include "ruk/interfaces.h"
#include "ruk/object.h"
#include "ruk/objptr.h"
#include "ruk/service_strategy.h"
#include "sdk/product/device_control.h"

class RemoteObjectProxy;

namespace device_control_task {

constexpr uint32_t kTickPeriodMs = 60000;

class DeviceControlMonitor : public ruk::IRunnable,
                             public ruk::ObjectRootEx<ruk::StoreServiceStrategy>,
                             public connector_helpers::NotificatorHolder {
 public:
  using Interfaces = ruk::InterfaceList<ruk::IRunnable>;
  explicit DeviceControlMonitor(ruk::IServiceLocator* locator) : ObjectRootEx(locator) {}

  // The timer's callback: one check for new devices.
  ruk::result_t Run() override;
  // 0; kErrInvalidArgument for a null proxy; the timer service's failure.
  // `taskManagerLock` is the lock under which the proxy is let go (null: the
  // caller keeps the proxy for as long as the monitor runs).
  ruk::result_t Start(RemoteObjectProxy* taskManager, qvr::SharedLock* taskManagerLock = nullptr);
  void Stop();
  // One "NLST: ItemAdded" of "Device Control" with the ids; agent errors
  // are reported and traced, nothing leaves.
  void AddDevicesToNetworkList(const std::vector<std::wstring>& ids);

 protected:
  ~DeviceControlMonitor();

 private:
  // The ids of this tick not seen before, in the service's order.
  std::vector<std::wstring> CheckDevices();

  qvr::Lock m_lock;
  ruk::objptr_t<ruk::ITimerService> m_timer;  // set and cleared by Start and Stop only
  RemoteObjectProxy* m_taskManager = nullptr;
  qvr::SharedLock* m_taskManagerLock = nullptr;
  std::set<std::wstring> m_knownHardwareIds;
};

}  // namespace device_control_task

/*
 * Polls the product's device list from a timer and publishes the ids that were not in an earlier
 * list. Start stores the Task Manager proxy and its lock, then registers this object with the
 * timer service; each tick enters Run, which collects new ids in CheckDevices under the monitor's
 * lock and hands them to AddDevicesToNetworkList after that lock is released. Stop undoes this in
 * the opposite order, timer first and pointers second. The set of known ids starts empty and is
 * not cleared by Stop, so the first successful tick announces every device then present.
 */
#include "connector/device_control/device_control_monitor.h"

#include <shared_mutex>

#include "common/barriers.h"
#include "common/params_helpers.h"
#include "common/records/device_records.h"
#include "common/records/framework_binding.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/events/list_change_events.h"
#include "connector/events/list_params.h"
#include "connector/framework/remote_object_proxy.h"
#include "sdk/product/task_manager.h"

namespace device_control_task {

// Also right after an earlier Stop or without any Start: the timer pointer is then empty, and the
// call merely clears the two pointers again.
DeviceControlMonitor::~DeviceControlMonitor() { Stop(); }

ruk::result_t DeviceControlMonitor::Start(RemoteObjectProxy* taskManager, qvr::SharedLock* taskManagerLock) {
  Trace(g_root, 400, "CON\t[DeviceControlMonitor::Start] Starting...");
  if (taskManager == nullptr) {
    Trace(g_root, 300, "CON\t[DeviceControlMonitor::Start] TaskManager is null");
    return ruk::eInvalidArgument;
  }
  {
    qvr::LockGuard guard(m_lock);
    // Stored before the timer starts, so that the first tick already finds the proxy.
    m_taskManager = taskManager;
    m_taskManagerLock = taskManagerLock;
  }
  ruk::objptr_t<ruk::ITimerService> timer;
  ruk::IServiceLocator* locator = GetLocator();
  // A missing locator is turned into eNoInterface, so it takes the same failure path as a locator
  // without a timer service.
  ruk::result_t result =
      locator != nullptr ? locator->GetService(ruk::ITimerService::IID, 0, timer.VoidRef()) : ruk::eNoInterface;
  if (result < 0) {
    Trace(g_root, 300, "CON\t[DeviceControlMonitor::Start] Cannot obtain timer interface, %terr",
          static_cast<velda::result_t>(result));
    return result;
  }
  // Kept before the timer is started, so Stop has something to cancel even if a tick begins before
  // Start returns.
  m_timer = timer;
  result = m_timer->Start(this, kTickPeriodMs);
  if (result < 0) {
    Trace(g_root, 350, "CON\t[DeviceControlMonitor::Start] Cannot start timer, %terr",
          static_cast<velda::result_t>(result));
    return result;
  }
  Trace(g_root, 400, "CON\t[DeviceControlMonitor::Start] Done");
  return ruk::sOk;
}

void DeviceControlMonitor::Stop() {
  Trace(g_root, 400, "CON\t[DeviceControlMonitor::Stop] Stopping...");
  // Before the lock: a tick that holds it ends first.
  if (m_timer) {
    Trace(g_root, 400, "CON\t[DeviceControlMonitor::Stop] Cancelling timer...");
    // A failed cancel is traced and nothing more; the shutdown goes on and still clears the
    // pointers.
    const ruk::result_t result = m_timer->Cancel(this);
    if (result < 0)
      Trace(g_root, 400, "CON\t[DeviceControlMonitor::Stop] Cannot stop timer, %terr",
            static_cast<velda::result_t>(result));
    m_timer.reset();
  }
  {
    qvr::LockGuard guard(m_lock);
    m_taskManager = nullptr;
    m_taskManagerLock = nullptr;
  }
  Trace(g_root, 400, "CON\t[DeviceControlMonitor::Stop] Done");
}

std::vector<std::wstring> DeviceControlMonitor::CheckDevices() {
  std::vector<std::wstring> added;
  // Lock order is the monitor's lock first, then the shared hold on the Task Manager lock. Both
  // last until the function returns, so the proxy stays in place through the whole query.
  qvr::LockGuard guard(m_lock);
  // The link lets the proxy go under this lock, exclusively; Stop clears it
  // only after the timer is cancelled, so it outlives the tick's hold.
  std::shared_lock<qvr::SharedLock> proxyHold;
  if (m_taskManagerLock != nullptr) proxyHold = std::shared_lock<qvr::SharedLock>(*m_taskManagerLock);
  // The proxy pointer is read after the shared hold is taken; read earlier, it could be let go
  // between the read and its use.
  velda::IObject* proxy = m_taskManager != nullptr ? m_taskManager->m_pProxy : nullptr;
  if (proxy == nullptr) {
    Trace(g_root, 300, "CON\t[DeviceControlMonitor::Run] Object not initialized");
    return added;
  }
  Trace(g_root, 400, "CON\t[DeviceControlMonitor::Run] Checking for new devices...");
  auto* tm = static_cast<product::ITaskManager*>(proxy);
  velda::IObject* service = nullptr;
  const velda::result_t got = tm->GetService(0, nullptr, product::kServiceDeviceControl, &service, 0);
  // A successful call that yields no service counts as a failure too, and is traced as
  // kErrNotFound since its own result would read as success.
  if (got < 0 || service == nullptr) {
    Trace(g_root, 300, "CON\t[DeviceControlMonitor::Run] Failed to get DeviceControl service, %terr",
          got < 0 ? got : velda::kErrNotFound);
    return added;
  }
  // Given back after every tick, also when the request throws.
  struct GiveBack {
    product::ITaskManager* tm;
    velda::IObject* service;
    ~GiveBack() { tm->ReleaseService(0, service); }
  } giveBack{tm, service};
  // Declared after giveBack, so it is destroyed first, then the service is released, and the proxy
  // hold and the monitor's lock go last.
  cDcDeviceInfoRequest request;
  const velda::result_t listed = static_cast<product::IDeviceControlService*>(service)->GetDevices(&request);
  if (listed < 0) {
    Trace(g_root, 300, "CON\t[DeviceControlMonitor::Run] Failed to get devices, %terr", listed);
    return added;
  }
  for (const cDcDeviceInfo& device : request.devices) {
    const std::wstring id = device.deviceId.c_str() != nullptr ? device.deviceId.c_str() : L"";
    const std::wstring name = device.name.c_str() != nullptr ? device.name.c_str() : L"";
    // The insert both tests and records the id, so a duplicate within one list is dropped as well:
    // with A known, the list A, B, B adds just B. Ids are not removed when a device disappears, so
    // plugging it in again announces nothing.
    if (!m_knownHardwareIds.insert(id).second) continue;
    Trace(g_root, 400, "CON\t[DeviceControlMonitor::Run] New device detected: HWID:[%S], Name:[%S]", id.c_str(),
          name.c_str());
    added.push_back(id);
  }
  return added;
}

ruk::result_t DeviceControlMonitor::Run() {
  qvr::barriers::CallbackBarrier("CON\t[DeviceControlMonitor::Run]", [&] {
    const std::vector<std::wstring> added = CheckDevices();
    // A failed check also returns an empty list, so it ends the tick in the same way as one that
    // found nothing new.
    if (added.empty()) return;
    // Outside the lock: the agent may stop integration from inside the event.
    Trace(g_root, 400, "CON\t[DeviceControlMonitor::Run] Adding %d device(s) to network list...",
          static_cast<int>(added.size()));
    AddDevicesToNetworkList(added);
  });
  return ruk::sOk;
}

void DeviceControlMonitor::AddDevicesToNetworkList(const std::vector<std::wstring>& ids) {
  ZQCONN::Notifier* notifier = GetNotifier();
  // Without a notifier nothing is published, yet CheckDevices has already recorded the ids as
  // known, so later ticks do not bring them up again.
  if (notifier == nullptr) return;
  qvr::barriers::ReportAgentError(qvr::barriers::Place{"dev_ctrl_monitor", 139},
                                  "CON\t[DeviceControlMonitor::AddDevicesToNetworkList]. Exception: %ws", 0, [&] {
                                    SdkPtr<ZQPAR::Params> params;
                                    ZQPAR_CreateParams(params.Receive());
                                    SdkPtr<ZQPAR::ArrayValue> array;
                                    array.Attach(params_helpers::CreateArrayValue());
                                    // The array gets its full size first, since the loop then
                                    // fills positions 0 to size - 1. Three new ids thus travel as
                                    // one event with three entries.
                                    array->SetSize(static_cast<unsigned long>(ids.size()));
                                    for (size_t i = 0; i < ids.size(); ++i) {
                                      SdkPtr<ZQPAR::StringValue> value;
                                      ZQPAR::CreateValue(ids[i].c_str(), value.Receive());
                                      array->SetAt(static_cast<unsigned long>(i), value.get());
                                    }
                                    list_params::AddString(params.get(), L"ListName", L"Device Control");
                                    params->AddValue(L"ListItemsIds", array.get());
                                    // The event carries the time of publishing, which can lie up
                                    // to a tick period or more after the device was connected.
                                    const ZQCONN::TimePair now = MakePreciseTimeNow();
                                    notifier->PublishEvent(list_events::kItemAdded, params.get(), &now);
                                    return 0;
                                  });
}

}  // namespace device_control_task

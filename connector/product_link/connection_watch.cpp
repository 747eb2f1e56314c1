// The connector task's body, the connection check, connect and disconnect,
// the threat-statistics refresh and the connection-state watch of the
// agent's AVState key.
//
// A pass: check the product connection (attaching and detaching as the
// product comes and goes, reporting the running state once per
// connection), trigger the completion report every 10 s, service the
// connection-state watch, then pause. The pause is a timed wait on the event
// shutdown sets, so a stop never waits for a full second, and every wait
// goes through the project's clock.
//
// Every notifier call here may run on the pool thread or on the framework's
// delivery thread: each one is guarded, so an agent error never unwinds
// into a framework frame.
#include <cstdio>
#include <cwchar>

#include "common/barriers.h"
#include "common/clock.h"
#include "common/fixed_roots.h"
#include "common/method_trace.h"
#include "common/records/framework_binding.h"
#include "common/records/message_records.h"
#include "common/records/product_settings_records.h"
#include "common/records/profile_records.h"
#include "common/remote_helpers.h"
#include "common/sdk_ptr.h"
#include "connector/network_lists/threat_helpers.h"
#include "connector/product_link/product_connector.h"
#include "ruk/result.h"
#include "sdk/agent/zqstd.h"
#include "sdk/product/remote_services.h"
#include "sdk/product/task_manager.h"
#include "sdk/velda/receiver.h"

namespace {
constexpr DWORD kWatchPauseMs = 1000;
constexpr DWORD kCompletionReportMs = 10000;
constexpr DWORD kConnectionStateWaitMs = 100;
constexpr uint32_t kCompletionReportClass = 0x416465FCu;
constexpr uint32_t kConnectorMessageClass = 0xF35C70CBu;
constexpr uint32_t kConnectorVersionId = 0x1000;
constexpr uint32_t kConnectorDisconnectId = 0x1001;
constexpr uint32_t kConnectorLastConnectId = 0x1004;
constexpr uint64_t kDateTimeUnixEpoch = 6213559680000000000ULL;
constexpr REGSAM kConnectionStateAccess = 0x20019;

ZQCONN::TimePair Now() {
  long seconds = -1;
  long milliseconds = 0;
  ZQSTD_GetPreciseTime(&seconds, &milliseconds);
  return ZQCONN::TimePair{static_cast<int32_t>(seconds), static_cast<int32_t>(milliseconds)};
}

// An agent call from a pool or framework thread: whatever it raises is
// traced and goes no further.
template <class Operation>
void NotifyGuarded(const char* where, Operation&& operation) {
  qvr::barriers::SwallowAndTrace(where, std::forward<Operation>(operation));
}

// A 512-byte text value, terminated even when the stored value fills the buffer.
bool ReadText512(HKEY key, const wchar_t* name, wchar_t (&text)[256]) {
  DWORD size = sizeof text;
  if (::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
    return false;
  const DWORD count = size / sizeof(wchar_t);
  text[count < 256 ? count : 255] = L'\0';
  return true;
}

}  // namespace

namespace threat_api {

threats::IStatistics* GetThreatStatistics(ruk::IServiceLocator* locator) {
  threats::IStatistics* statistics = nullptr;
  const ruk::result_t r =
      locator->GetService(threats::IStatistics::IID, threats::kSidStatistics, reinterpret_cast<void**>(&statistics));
  if (ruk::Failed(r)) {
    throw ThreatException({"result", __PRETTY_FUNCTION__, "connector/product_link/connection_watch", __LINE__},
                          "Failed to get threat statistics");
  }
  return statistics;
}
}  // namespace threat_api

void CProductConnector::SetLocalizedName(const std::wstring& profile, const std::wstring& name) {
  qvr::LockGuard hold(m_localizedNamesLock);
  m_localizedNames[profile] = name;
}

void CProductConnector::WatchProductConnection() {
  while (!m_shuttingDown.load()) {
    RunWatchPass();
    if (m_watchWake.valid()) {
      qvr::GetClock().WaitForObject(m_watchWake.get(), kWatchPauseMs);
    } else {
      qvr::GetClock().Sleep(kWatchPauseMs);
    }
  }
  bool held;
  {
    std::shared_lock<qvr::SharedLock> hold(m_tmLock);
    held = m_taskManager.m_pProxy != nullptr;
  }
  if (held) {
    OnDisconnect();
    ReleaseTaskManagerProxy();
  }
}

void CProductConnector::RunWatchPass() {
  if (CheckProductConnection()) {
    const DWORD now = qvr::GetClock().TickCount();
    if (!m_lastReportTickSet) {
      m_lastReportTickSet = true;
      m_lastReportTick = now;
    }
    // Unsigned difference: right across the tick count's wrap.
    if (now - m_lastReportTick > kCompletionReportMs) {
      m_lastReportTick = now;
      ProcessProductMessage(kCompletionReportClass, 0, nullptr, nullptr, nullptr, nullptr, nullptr, Now());
    }
  }
  ServiceConnectionStateWatch();
  m_watchPasses.fetch_add(1);
}

bool CProductConnector::CheckProductConnection() {
  bool held;
  {
    std::shared_lock<qvr::SharedLock> hold(m_tmLock);
    held = m_taskManager.m_pProxy != nullptr;
  }
  if (held && IsTaskManagerAlive()) {
    if (m_connected.load() && m_pNotifier != nullptr && !m_runningReported.load()) {
      NotifyGuarded("CON\tCProductConnector::CheckProductConnection", [&] {
        const ZQCONN::TimePair now = Now();
        m_pNotifier->ApplicationStateChange(ZQCONN::APP_STATE_RUNNING, 0, &now);
      });
      m_runningReported.store(true);
      Trace(g_root, 400,
            "CON\t[CProductConnector::CheckProductConnection]. ZqNodar was notified that ApplicationStateChange = "
            "ZQCONN::APP_STATE_RUNNING.");
    }
    return true;
  }
  if (held) {
    OnDisconnect();
    ReleaseProxyOnly();
    Trace(g_root, 400, "CON\tProduct has been disconnected");
  }
  if (m_loader.m_pRoot == nullptr || m_loader.m_api.GetObjectProxy == nullptr || m_taskManager.m_pName == nullptr)
    return false;
  {
    std::unique_lock<qvr::SharedLock> hold(m_tmLock);
    velda::IObject* proxy = nullptr;
    if (velda::Failed(m_loader.m_api.GetObjectProxy(velda::kAnyProcess, m_taskManager.m_pName, &proxy)) ||
        proxy == nullptr)
      return false;
    m_taskManager.m_pProxy = proxy;
  }
  if (IsProductReady() && m_loader.m_pRoot != nullptr) {
    Trace(g_root, 400, "CON\tProduct has been connected");
    OnConnect();
    return true;
  }
  ReleaseProxyOnly();
  return false;
}

bool CProductConnector::IsProductReady() {
  cProfile product(1);
  if (!GetProfileInfo("Product", &product)) return false;
  const cSerializable* settings = product.cfg.settings.get();
  if (settings == nullptr || !settings->IsBasedOn(cBLSettings::eSerId)) return false;
  return (static_cast<const cBLSettings*>(settings)->readyFlags & 1u) == 0;
}

void CProductConnector::OnConnect() {
  // Shutdown holds the lock while it waits for this task to end: a connect
  // that waited for the lock then would never end, so it gives up instead.
  while (!m_lock->try_lock()) {
    if (m_shuttingDown.load()) {
      Trace(g_root, 400, "CON\tCProductConnector::OnConnect. Start skipped, Reason: Shutdown operation is started.");
      return;
    }
    ::SwitchToThread();
  }
  qvr::LockGuard guard(*m_lock);
  m_lock->unlock();  // the guard holds the one entry taken above
  if (m_shuttingDown.load()) {
    Trace(g_root, 400, "CON\tCProductConnector::OnConnect. Start skipped, Reason: Shutdown operation is started.");
    return;
  }
  if (m_connected.load()) {
    Trace(g_root, 400, "CON\tCProductConnector::OnConnect. Procuct connector has been already connected.");
    return;
  }
  Trace(g_root, 400, "CON\tCProductConnector::OnConnect started.");

  WithTaskManager([&](product::ITaskManager* tm) {
    if (tm != nullptr)
      velda::System(tm)->MsgHandlerListRegister(ProductMessageHandlers(m_pReciever.get()), kProductMessageHandlerCount);
    return 0;
  });

  uint64_t version = 0;
  NotifyGuarded("CON\tCProductConnector::OnConnect", [&] {
    void* raw = nullptr;
    if (m_pNotifier == nullptr || !m_pNotifier->QueryInterface("ZQCONN::NodarVersionInfo", &raw) || raw == nullptr)
      return;
    // Held by its owner: the agent's version operation may throw.
    SdkPtr<ZQCONN::NodarVersionInfo> info;
    info.Attach(static_cast<ZQCONN::NodarVersionInfo*>(raw));
    version = info->GetVersion();
  });
  WithTaskManager([&](product::ITaskManager* tm) {
    uint32_t size = sizeof version;
    if (tm != nullptr)
      velda::System(tm)->Message(kConnectorMessageClass, kConnectorVersionId, nullptr, &version, &size);
    return 0;
  });

  ReplayQueuedRecords();

  {
    cProfileEx tree(0);
    if (QueryProfileInfo(nullptr, &tree)) {
      for (uint32_t i = 0; i < tree.profiles.list.size(); ++i) {
        const cProfileEx* child = tree.profiles.list[i].get();
        if (child == nullptr) continue;
        const bool protection = child->name == L"Protection";
        const bool failedTask = child->notATask == 0 && !protection && child->name != L"Product" &&
                                child->state == 0x4000F0u && child->lastError == 0x80027006u;
        if (protection || failedTask)
          NotifyStateChanged(child->name.c_str(), child->type.c_str(), child->state, child->lastError, Now());
      }
    }
  }

  RefreshThreatStatistics();

  try {
    ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
    auto subscribe = [&](auto& slot, uint32_t sourceId, const char* failure) {
      ruk::objptr_t<IRukEventSource> source;
      ruk::result_t r = locator->GetService(sourceId, 0, source.VoidRef());
      if (ruk::Succeeded(r) && source) {
        r = source->Subscribe(slot.receiver.get());
        if (ruk::Succeeded(r)) {
          slot.subscription.source = source;
          slot.subscription.cookie = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(slot.receiver.get()));
        }
      }
      if (ruk::Failed(r)) Trace(g_root, 300, failure, r);
    };
    subscribe(m_appStartLogReceiver, product::kSourceAppStartLog,
              "CON\tCannot create application execution log event handler, error code = %terr");
    subscribe(m_appControlReceiver, product::kSourceAppControl,
              "CON\tCannot create application control event handler, error code = %terr");
    subscribe(m_threatEventsReceiver, product::kSourceThreats,
              "CON\tCannot create antimalware_facade event handler, error code = %terr");
    subscribe(m_fdeInfoReceiver, product::kSourceFdeInfo,
              "CON\tCannot create FDE info provider event handler, error code = %terr");
    subscribe(m_fdeServiceReceiver, product::kSourceFdeService,
              "CON\tCannot create FDE service provider event handler, error code = %terr");
    subscribe(m_fleErrorsReceiver, product::kSourceFleErrors,
              "CON\t[FLE] Cannot subscribe on FLE events, error code = %terr");

    if (m_apsObjectsManager) m_apsObjectsManager->SubscribeGnxApsEvents(locator.get());

    Trace(g_root, 400, "CON\tCProductConnector::OnConnect registering encryption agent callback...");
    m_encryptionFacade.reset();
    ruk::objptr_t<ruk::IObject> facade;
    const ruk::result_t r = locator->GetService(product::kIidEncryptionFacade, 0, facade.VoidRef());
    if (r != 0) {
      Trace(g_root, 300, "CON\tCProductConnector::OnConnect Can't get encryption agent facade, error code = %terr",
            static_cast<velda::result_t>(RukResultToVeldaError(r)));
    } else if (facade) {
      m_encryptionFacade = facade;
      Trace(g_root, 400, "CON\tCProductConnector::OnConnect got encryption agent facade");
      const ruk::result_t registered =
          static_cast<product::IEncryptionAgentFacade*>(facade.get())->SetAgentCallback(m_agentCallback.get());
      if (registered != 0) {
        Trace(g_root, 300,
              "CON\tCProductConnector::OnConnect Can't register encryption agent callback, error code = %terr",
              static_cast<velda::result_t>(RukResultToVeldaError(registered)));
      } else {
        Trace(g_root, 400, "CON\tCProductConnector::OnConnect Encryption agent callback registered OK");
      }
    }
  } catch (const remote_api::VeldaException& exception) {
    TraceVeldaException(exception);
  }

  if (m_deviceControlMonitor) m_deviceControlMonitor->Start(&m_taskManager);

  bool gnxCached;
  {
    // An agent thread may be caching a section at this moment.
    qvr::LockGuard hold(m_gnxLock);
    gnxCached = !GnxProxySettings.IsEmpty();
  }
  if (gnxCached) {
    Trace(g_root, 400, "CON\t[GNXProxy] Product connected");
    EnqueueGnxProxySettingsUpdate();
  }

  m_connected.store(true);

  if (m_disconnectEvent.valid()) {
    if (!::ResetEvent(m_disconnectEvent.get())) {
      const ruk::result_t error = ruk::Win32ErrorToResult(::GetLastError());
      if (ruk::Failed(error))
        TRACE_METHOD(300, "CON", "CProductConnector::OnConnect", L"Cannot reset disconnected event: 0x%x",
                     static_cast<uint32_t>(error));
    }
  } else {
    TRACE_METHOD(300, "CON", "CProductConnector::OnConnect", L"Erorr: m_disconnectEvent is invalid");
  }

  if (m_apsObjectsManager) m_apsObjectsManager->SetProductServices(GetProductServices());

  Trace(g_root, 400, "CON\tCProductConnector::OnConnect done.");
}

void CProductConnector::RefreshThreatStatistics() {
  try {
    ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
    threats::IStatistics* statistics = threat_api::GetThreatStatistics(locator.get());
    ruk::objptr_t<ruk::IObject> held(statistics);  // adds the connector's own reference
    m_threatStatistics = held;
    if (statistics != nullptr) statistics->Release();  // the locator's reference
  } catch (const threat_api::ThreatException& exception) {
    TraceThreatException(exception);
  } catch (const remote_api::VeldaException& exception) {
    TraceVeldaException(exception);
  }
}

void CProductConnector::OnDisconnect() {
  while (!m_lock->try_lock()) {
    if (!m_connected.load()) {
      Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect busy. Product already disconnected.");
      return;
    }
    ::SwitchToThread();
  }
  qvr::LockGuard guard(*m_lock);
  m_lock->unlock();  // the guard holds the one entry taken above
  if (!m_connected.load()) {
    Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect skipped. Product already disconnected.");
    return;
  }
  Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect started.");

  Trace(g_root, 400, "CON\t[CProductConnector::OnDisconnect] Unsubscribe from AppLogEvents, result: %08x",
        m_appStartLogReceiver.subscription.Unsubscribe());
  Trace(g_root, 400, "CON\t[CProductConnector::OnDisconnect] Unsubscribe from AppCtrlEvents, result: %08x",
        m_appControlReceiver.subscription.Unsubscribe());
  Trace(g_root, 400, "CON\t[CProductConnector::OnDisconnect] Unsubscribe from AntimalwareEvents, result: %08x",
        m_threatEventsReceiver.subscription.Unsubscribe());
  Trace(g_root, 400, "CON\t[CProductConnector::OnDisconnect] Unsubscribe from FDE events, result: %08x",
        m_fdeInfoReceiver.subscription.Unsubscribe());
  Trace(g_root, 400, "CON\t[CProductConnector::OnDisconnect] Unsubscribe from FDE service events, result: %08x",
        m_fdeServiceReceiver.subscription.Unsubscribe());
  Trace(g_root, 400, "CON\t[FLE] Unsubscribe from FLE events, result: %08x",
        m_fleErrorsReceiver.subscription.Unsubscribe());

  if (m_apsObjectsManager) {
    m_apsObjectsManager->UnsubscribeGnxApsEvents();
    m_apsObjectsManager->SetProductServices(nullptr);
  }
  if (m_deviceControlMonitor) m_deviceControlMonitor->Stop();

  Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect. FreeThreatInfoObjects.");
  m_threatStatistics.reset();

  try {
    Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect. pm_TY_CONNECTOR_DISCONNECT.");
    WithTaskManager([&](product::ITaskManager* tm) {
      if (tm != nullptr)
        velda::System(tm)->Message(kConnectorMessageClass, kConnectorDisconnectId, nullptr, nullptr, nullptr);
      return 0;
    });
    Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect. SetAgentCallback(NULL).");
    if (m_encryptionFacade) {
      const ruk::result_t r =
          static_cast<product::IEncryptionAgentFacade*>(m_encryptionFacade.get())->SetAgentCallback(nullptr);
      if (r != 0)
        Trace(g_root, 300,
              "CON\t[CProductConnector::OnDisconnect] Can't unregister encryption agent callback, error code = %terr",
              static_cast<velda::result_t>(RukResultToVeldaError(r)));
    }
    m_encryptionFacade.reset();
  } catch (const remote_api::VeldaException& exception) {
    TraceVeldaException(exception);
  }

  Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect. sysUnregisterMsgHandlerList");
  WithTaskManager([&](product::ITaskManager* tm) {
    if (tm != nullptr)
      velda::System(tm)->MsgHandlerListUnregister(ProductMessageHandlers(m_pReciever.get()),
                                                  kProductMessageHandlerCount);
    return 0;
  });

  ReleaseServices();

  m_connected.store(false);
  Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect. m_connected = false.");

  if (!m_shuttingDown.load()) NotifyAgentOfDisconnect();

  if (m_disconnectEvent.valid()) {
    if (!::SetEvent(m_disconnectEvent.get())) {
      const ruk::result_t error = ruk::Win32ErrorToResult(::GetLastError());
      if (ruk::Failed(error))
        TRACE_METHOD(300, "CON", "CProductConnector::OnDisconnect", L"Cannot set disconnected event: 0x%x",
                     static_cast<uint32_t>(error));
    } else {
      Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect. Set disconnect event.");
    }
  } else {
    TRACE_METHOD(300, "CON", "CProductConnector::OnDisconnect", L"Erorr: m_disconnectEvent is invalid");
  }
  Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect done.");
}

void CProductConnector::NotifyAgentOfDisconnect() {
  Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect. Notify Task states changed.");
  std::vector<std::wstring> names;
  {
    qvr::LockGuard hold(m_localizedNamesLock);
    for (const auto& entry : m_localizedNames) names.push_back(entry.first);
  }
  if (m_pNotifier != nullptr) {
    for (const auto& name : names) {
      NotifyGuarded("CON\tCProductConnector::OnDisconnect", [&] {
        const ZQCONN::TimePair now = Now();
        m_pNotifier->TaskStateChange(name.c_str(), 7, nullptr, &now);
      });
    }
  }
  Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect. APP_RTP_STATE_STOPPED.");
  if (m_pNotifier != nullptr) {
    NotifyGuarded("CON\tCProductConnector::OnDisconnect",
                  [&] { m_pNotifier->RtpStateChange(ZQCONN::APP_RTP_STATE_STOPPED, 0); });
  }
  Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect. APP_STATE_INACTIVE.");
  if (m_pNotifier != nullptr) {
    NotifyGuarded("CON\tCProductConnector::OnDisconnect", [&] {
      const ZQCONN::TimePair now = Now();
      m_pNotifier->ApplicationStateChange(ZQCONN::APP_STATE_INACTIVE, 0, &now);
    });
  }
  m_runningReported.store(false);
}

void CProductConnector::ServiceConnectionStateWatch() {
  ConnectionStateWatch& watch = m_connectionStateWatch;
  if (watch.armed) {
    if (!watch.event.valid()) {
      watch.armed = false;
      return;
    }
    if (qvr::GetClock().WaitForObject(watch.event.get(), kConnectionStateWaitMs) != WAIT_OBJECT_0) return;
    watch.armed = false;
    ::ResetEvent(watch.event.get());
    SendLastConnect();
    return;
  }
  if (!watch.event.valid()) {
    watch.event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!watch.event.valid()) return;
  }
  if (!watch.key.valid()) {
    if (::RegOpenKeyExW(qvr::MachineRoot(), watch.keyPath.c_str(), 0, kConnectionStateAccess, watch.key.addressof()) !=
        ERROR_SUCCESS)
      return;
  }
  if (::RegNotifyChangeKeyValue(watch.key.get(), TRUE, REG_NOTIFY_CHANGE_LAST_SET, watch.event.get(), TRUE) ==
      ERROR_SUCCESS)
    watch.armed = true;
}

void CProductConnector::SendLastConnect() {
  cTyLastConnect record;
  HKEY key = m_connectionStateWatch.key.get();
  wchar_t text[256];
  if (ReadText512(key, L"Protection_AdmServer", text)) record.server = text;
  if (ReadText512(key, L"Protection_LastConnected", text)) {
    int parts[6] = {};
    // A text that does not give all six numbers names no time.
    if (swscanf(text, L"%d-%d-%d %d-%d-%d", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4], &parts[5]) == 6) {
      uint64_t dateTime = 0;
      auto now = velda::ResolveAs<velda::DateTimeNowFn>(g_vdDateTimeNow);
      auto fromParts = velda::ResolveAs<velda::DateTimeFromPartsFn>(g_vdDateTimeFromParts);
      if (now != nullptr) now(&dateTime);
      if (fromParts != nullptr) fromParts(&dateTime, parts[2], parts[1], parts[0], parts[3], parts[4], parts[5], 0);
      if (dateTime == 0) {
        record.lastConnection = 0;
      } else {
        const int64_t seconds = (static_cast<int64_t>(dateTime) - static_cast<int64_t>(kDateTimeUnixEpoch)) / 100000000;
        record.lastConnection = (seconds < 0 || seconds > 0x7FFFFFFF) ? 0x7FFFFFFF : static_cast<int32_t>(seconds);
      }
    }
  }
  WithTaskManager([&](product::ITaskManager* tm) {
    if (tm != nullptr) {
      // A size pointer with every bit set marks the buffer as a record.
      velda::System(tm)->Message(kConnectorMessageClass, kConnectorLastConnectId, nullptr, &record,
                                 reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(velda::kMessageRecordSize)));
    }
    return 0;
  });
}

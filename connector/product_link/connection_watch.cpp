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
#include "common/method_trace.h"
#include "common/records/framework_binding.h"
#include "common/records/message_records.h"
#include "common/records/product_settings_records.h"
#include "common/records/profile_records.h"
#include "common/remote_helpers.h"
#include "common/sdk_ptr.h"
#include "connector/list_sources/threat_helpers.h"
#include "connector/product_link/product_connector.h"
#include "ruk/result.h"
#include "sdk/agent/zqstd.h"
#include "sdk/product/remote_services.h"
#include "sdk/product/task_manager.h"
#include "sdk/velda/receiver.h"

namespace {
constexpr DWORD kWatchPauseMs = 1000;
constexpr DWORD kCompletionReportMs = 10000;
constexpr uint32_t kCompletionReportClass = 0x416465FCu;
constexpr uint32_t kConnectorMessageClass = 0xF35C70CBu;
constexpr uint32_t kConnectorVersionId = 0x1000;
constexpr uint32_t kConnectorDisconnectId = 0x1001;
constexpr uint32_t kConnectorLastConnectId = 0x1004;
constexpr uint64_t kDateTimeUnixEpoch = 6213559680000000000ULL;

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

std::wstring TextOf(const cRecString& text) { return text.c_str() != nullptr ? text.c_str() : L""; }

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
  // Insert-only: GetProfileLocalizedName hands out the stored text itself,
  // so an entry is never replaced while the link lives.
  m_localizedNames.Insert(profile, name);
}

void CProductConnector::RequestDisconnect() {
  if (!m_connected.load()) {
    Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect skipped. Product already disconnected.");
    return;
  }
  m_disconnectRequested.store(true);
  ::SetEvent(m_passWake.get());
}

void CProductConnector::WatchProductConnection() {
  while (!m_shuttingDown.load()) {
    RunWatchPass();
    const HANDLE wakes[2] = {m_watchWake.get(), m_passWake.get()};
    qvr::GetClock().WaitForObjects(2, wakes, FALSE, kWatchPauseMs);
  }
  const bool held = m_taskManagerAccess.HasProxy();
  // The shutdown that ended the loop disconnects and lets the proxy go
  // itself once it holds the lock; only while it has not taken it yet does
  // the task do both (under the lock, so the two never overlap).
  if (held && m_lock->LockUnless(m_watchWake.get())) {
    qvr::Guard<product_link::LinkLock> guard(*m_lock);
    m_lock->unlock();  // the guard holds the one entry taken above
    OnDisconnect();
    ReleaseTaskManagerProxy();
  }
}

void CProductConnector::RunWatchPass() {
  // The product said it is going: the disconnect it asked for, here on the
  // task, where no product call is waiting for it. The proxy stays until
  // the product is gone.
  if (m_disconnectRequested.exchange(false)) OnDisconnect();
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
  const bool held = m_taskManagerAccess.HasProxy();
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
    m_taskManagerAccess.ReleaseProxyOnly();
    Trace(g_root, 400, "CON\tProduct has been disconnected");
  }
  if (m_loader.m_pRoot == nullptr || m_loader.m_api.GetObjectProxy == nullptr || m_taskManagerAccess.Name() == nullptr)
    return false;
  {
    // Only this task sets or lets go of the proxy: the lock is taken only to
    // publish it.
    velda::IObject* proxy = nullptr;
    if (velda::Failed(m_loader.m_api.GetObjectProxy(velda::kAnyProcess, m_taskManagerAccess.Name(), &proxy)) ||
        proxy == nullptr)
      return false;
    m_taskManagerAccess.Publish(proxy);
  }
  if (IsProductReady() && m_loader.m_pRoot != nullptr) {
    Trace(g_root, 400, "CON\tProduct has been connected");
    OnConnect();
    return true;
  }
  m_taskManagerAccess.ReleaseProxyOnly();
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
  // The agent is asked for its version before the lock: no agent call runs
  // under it.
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
  std::vector<std::string> queued;
  std::vector<StateNotice> states;
  if (!ConnectLocked(version, queued, states)) return;
  // What the agent is told of the connect, after the lock is left. The
  // queued records were taken from the product, so they are replayed even
  // when a shutdown has begun (the shutdown waits for this task); the task
  // states are not.
  ReplayQueuedRecords(queued);
  if (m_shuttingDown.load()) return;
  for (const StateNotice& state : states)
    NotifyStateChanged(state.name.c_str(), state.type.c_str(), state.state, state.lastError, state.time);
}

bool CProductConnector::ConnectLocked(uint64_t version, std::vector<std::string>& queued,
                                      std::vector<StateNotice>& states) {
  // Shutdown holds the lock while it waits for this task to end: a connect
  // that waited for the lock then would never end, so it gives up instead.
  if (!m_lock->LockUnless(m_watchWake.get())) {
    Trace(g_root, 400, "CON\tCProductConnector::OnConnect. Start skipped, Reason: Shutdown operation is started.");
    return false;
  }
  qvr::Guard<product_link::LinkLock> guard(*m_lock);
  m_lock->unlock();  // the guard holds the one entry taken above
  if (m_shuttingDown.load()) {
    Trace(g_root, 400, "CON\tCProductConnector::OnConnect. Start skipped, Reason: Shutdown operation is started.");
    return false;
  }
  if (m_connected.load()) {
    Trace(g_root, 400, "CON\tCProductConnector::OnConnect. Procuct connector has been already connected.");
    return false;
  }
  Trace(g_root, 400, "CON\tCProductConnector::OnConnect started.");

  WithTaskManager([&](product::ITaskManager* tm) {
    if (tm != nullptr)
      velda::System(tm)->MsgHandlerListRegister(ProductMessageHandlers(m_pReciever.get()), kProductMessageHandlerCount);
    return 0;
  });

  WithTaskManager([&](product::ITaskManager* tm) {
    uint32_t size = sizeof version;
    if (tm != nullptr)
      velda::System(tm)->Message(kConnectorMessageClass, kConnectorVersionId, nullptr, &version, &size);
    return 0;
  });

  queued = TakeQueuedRecords();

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
          states.push_back({TextOf(child->name), TextOf(child->type), child->state, child->lastError, Now()});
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

  if (m_deviceControlMonitor) m_deviceControlMonitor->Start(&m_taskManagerAccess.Proxy(), &m_taskManagerAccess.Lock());

  if (m_gnxProxy.HasSettings()) {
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

  // The manager keeps the pointer beyond this use: the disconnect takes it
  // back (under the manager's lock, which its one product call holds) before
  // the set is given back.
  if (m_apsObjectsManager) m_apsObjectsManager->SetProductServices(GetProductServices().get());

  Trace(g_root, 400, "CON\tCProductConnector::OnConnect done.");
  return true;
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
  std::vector<std::wstring> tasks;
  if (!DisconnectLocked(tasks)) return;
  // Given back once the uses in flight have ended, which may take any lock
  // but the product-link one: the task waits for them only after leaving
  // it. A disconnect once a shutdown has begun (its own, or the task's
  // last) still holds it, as the shutdown does for the task and the
  // deliveries it waits for.
  m_taskManagerAccess.ReleaseServices();
  // The agent is told after the lock is left; a shutdown that has begun
  // meanwhile tells it nothing.
  if (!m_shuttingDown.load()) NotifyAgentOfDisconnect(tasks);
  SignalDisconnected();
  Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect done.");
}

bool CProductConnector::DisconnectLocked(std::vector<std::wstring>& tasks) {
  // The shutdown's own disconnect holds the lock already; the task's gives
  // up once a shutdown has begun, which disconnects itself.
  if (!m_lock->LockUnless(m_watchWake.get())) {
    Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect busy. Product already disconnected.");
    return false;
  }
  qvr::Guard<product_link::LinkLock> guard(*m_lock);
  m_lock->unlock();  // the guard holds the one entry taken above
  if (!m_connected.load()) {
    Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect skipped. Product already disconnected.");
    return false;
  }
  Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect started.");
  m_taskManagerAccess.ShutServices();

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

  m_connected.store(false);
  Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect. m_connected = false.");

  if (!m_shuttingDown.load()) {
    Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect. Notify Task states changed.");
    tasks = m_localizedNames.Profiles();
  }
  return true;
}

void CProductConnector::SignalDisconnected() {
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
}

void CProductConnector::NotifyAgentOfDisconnect(const std::vector<std::wstring>& names) {
  // Each notice is dropped once a shutdown has begun: the agent may be
  // stopping, and a notifier that blocked on an earlier one must not let the
  // rest reach an agent that has been told the link is gone.
  auto tell = [&](auto&& call) {
    if (m_pNotifier != nullptr && !m_shuttingDown.load()) NotifyGuarded("CON\tCProductConnector::OnDisconnect", call);
  };
  for (const auto& name : names) {
    tell([&] {
      const ZQCONN::TimePair now = Now();
      m_pNotifier->TaskStateChange(name.c_str(), 7, nullptr, &now);
    });
  }
  Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect. APP_RTP_STATE_STOPPED.");
  tell([&] { m_pNotifier->RtpStateChange(ZQCONN::APP_RTP_STATE_STOPPED, 0); });
  Trace(g_root, 400, "CON\tCProductConnector::OnDisconnect. APP_STATE_INACTIVE.");
  tell([&] {
    const ZQCONN::TimePair now = Now();
    m_pNotifier->ApplicationStateChange(ZQCONN::APP_STATE_INACTIVE, 0, &now);
  });
  m_runningReported.store(false);
}

void CProductConnector::ServiceConnectionStateWatch() {
  if (m_connectionStateWatch.Service(m_watchWake.get())) SendLastConnect();
}

void CProductConnector::SendLastConnect() {
  cTyLastConnect record;
  HKEY key = m_connectionStateWatch.Key();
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

// The product link's make-up: construction, destruction and what tests read.
// Start-up is in product_startup.cpp, shutdown in product_shutdown.cpp, the
// connector task in connection_watch.cpp.
#include "connector/product_link/product_connector.h"

#include "common/records/framework_binding.h"

CProductConnector* g_pProduct = nullptr;

namespace {
constexpr wchar_t kConnectionStateKey[] = L"SOFTWARE\\OstrovanLab\\Components\\34\\1103\\1.0.0.0\\Statistics\\AVState";
}  // namespace

CProductConnector::CProductConnector()
    : cThreadPoolBase("Connector"),
      m_loader(g_root),
      m_gnxProxy(GnxProxySettings, m_pReg),
      // The send holds the Task Manager as every product call does.
      m_firewallRules([this](const std::function<void(product::ITaskManager*)>& use) { WithTaskManager(use); }),
      m_customCategories(CustomCategories, m_pReg),
      m_taskManagerAccess(m_loader, m_pReciever),
      m_connectionStateWatch(kConnectionStateKey),
      m_watchWake(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_passWake(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_lock(new product_link::LinkLock()) {
  g_pProduct = this;
  g_pProductServices = this;
}

CProductConnector::~CProductConnector() {
  // A link that is still started must not lose its members under a running
  // task: the pool base would give its task hooks to a half-destroyed
  // object. The shutdown leaves nothing running.
  if (m_loader.m_hModule != nullptr || m_pool != nullptr || m_locatorHost) DeinitProductConnector();
  g_pProductServices = nullptr;
  g_pProduct = nullptr;
  m_apsObjectsManager.reset();
  m_agentCallback.reset();
  m_encryptionFacade.reset();
  m_gnxProxy.StopUpdates();
  m_gnxProxy.ReleaseResolver();
  m_deviceControlMonitor.reset();
  ReleaseEventReceivers(true);
  m_threatStatistics.reset();
  m_connectionStateWatch.Close();
  m_publishEvent.Close();
  m_metainfoRegistry.reset();
  m_appInfrastructure.reset();
  m_locatorHost.reset();
  m_localizedNames.Clear();
  m_loader.Unload();
  ReleaseTaskManagerProxy();
  m_disconnectEvent.reset();
  m_watchWake.reset();
  m_passWake.reset();
  cVdTracer::DeinitAndClose();
  cThreadPoolBase::Deinit();
  // Nothing below may take the lock any more.
  m_lock.reset();
}

ruk::IServiceLocator* CProductConnector::Locator() const {
  return m_locatorHost ? m_locatorHost->GetLocator() : nullptr;
}

void CProductConnector::AuxiliaryObjects(ruk::IObject* out[9]) const {
  out[0] = m_appStartLogReceiver.receiver.get();
  out[1] = m_appControlReceiver.receiver.get();
  out[2] = m_threatEventsReceiver.receiver.get();
  out[3] = m_fdeInfoReceiver.receiver.get();
  out[4] = m_fdeServiceReceiver.receiver.get();
  out[5] = m_fleErrorsReceiver.receiver.get();
  out[6] = m_agentCallback.get();
  out[7] = m_deviceControlMonitor.get();
  out[8] = m_apsObjectsManager.get();
}

void CProductConnector::ReleaseEventReceivers(bool reverse) {
  auto release = [](auto& slot) {
    slot.subscription.Unsubscribe();
    slot.receiver.reset();
  };
  if (reverse) {
    release(m_fleErrorsReceiver);
    release(m_fdeServiceReceiver);
    release(m_fdeInfoReceiver);
    release(m_threatEventsReceiver);
    release(m_appControlReceiver);
    release(m_appStartLogReceiver);
  } else {
    release(m_appStartLogReceiver);
    release(m_appControlReceiver);
    release(m_threatEventsReceiver);
    release(m_fdeInfoReceiver);
    release(m_fdeServiceReceiver);
    release(m_fleErrorsReceiver);
  }
}

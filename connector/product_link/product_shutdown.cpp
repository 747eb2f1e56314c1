// The product link's shutdown: every step in its fixed order under the
// product-link lock, each resetting its owners and skipping what does not
// exist. Framework results are not looked at.
#include "common/records/framework_binding.h"
#include "connector/product_link/product_connector.h"
#include "connector/records/connector_descriptors.h"
#include "sdk/velda/ids.h"

#define SHUTDOWN_TRACE "CON\tCProductConnector::DeinitProductConnector"

bool CProductConnector::DeinitProductConnector() {
  // Raised before the lock: a connector task that wants the lock gives up
  // when it sees the flag, and its pause ends at once.
  m_shuttingDown.store(true);
  ::SetEvent(m_watchWake.get());
  qvr::Guard<product_link::LinkLock> guard(*m_lock);
  // Raised again: a start-up that slipped in between clears both, and this
  // shutdown would then wait for a task that never ends.
  m_shuttingDown.store(true);
  ::SetEvent(m_watchWake.get());
  ShutdownLocked();
  return true;
}

void CProductConnector::ShutdownLocked() {
  Trace(g_root, 400, SHUTDOWN_TRACE " started.");
  OnDisconnect();
  Trace(g_root, 400, SHUTDOWN_TRACE ". After OnDisconnect.");
  // Deliveries already inside the receiver end before anything they use
  // goes; none starts any more (the handler list went with the disconnect).
  m_deliveries.CloseAndDrain();

  // A running update ends before the locator, the environment and the
  // framework objects it uses go.
  m_gnxProxy.StopUpdates();

  if (m_metainfoRegistry) {
    Trace(g_root, 400, SHUTDOWN_TRACE ". UnregisterMetaInfo.");
    m_metainfoRegistry->UnregisterMetaInfo(ConnectorMetaInfo());
    m_metainfoRegistry.reset();
  }

  Trace(g_root, 400, SHUTDOWN_TRACE ". DeinitEnvironment.");
  m_environment.Close();

  if (g_root != nullptr) {
    Trace(g_root, 400, SHUTDOWN_TRACE ". UnregisterSerializableDescriptor.");
    for (const cSerDescriptorNode* node = g_serDescriptorList; node != nullptr; node = node->next)
      g_root->UnregisterSerializableDescriptor(node->descriptor);
    velda::System(g_root)->PropertySetPtr(velda::kPropServiceLocator, nullptr);
  }

  Trace(g_root, 400, SHUTDOWN_TRACE ". Start release objects.");
  m_publishEvent.Close();

  m_gnxProxy.ReleaseResolver();
  m_apsObjectsManager.reset();
  m_deviceControlMonitor.reset();

  ReleaseEventReceivers(false);

  m_agentCallback.reset();
  m_threatStatistics.reset();

  Trace(g_root, 400, SHUTDOWN_TRACE ". cThreadPoolBase::de_init.");
  // Closing the pool waits for the connector task, which ends its pass on
  // the flag raised above.
  cThreadPoolBase::Deinit();

  Trace(g_root, 400, SHUTDOWN_TRACE ". Close_object(m_pReciever).");
  m_pReciever.Close();

  Trace(g_root, 400, SHUTDOWN_TRACE ". Close_object(m_pReg).");
  m_pReg.Close();

  Trace(g_root, 400, SHUTDOWN_TRACE ". cVdTracer::Deinit() starts.");
  cVdTracer::DeinitAndClose();

  m_firewallRules.Release();
  m_gnxProxy.Clear();
  m_customCategories.Clear();

  ReleaseTaskManagerProxy();
  m_appInfrastructure.reset();
  m_loader.Unload();
  m_locatorHost.reset();
}

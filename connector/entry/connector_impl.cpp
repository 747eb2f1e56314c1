#include "connector/entry/connector_impl.h"

#include "common/barriers.h"
#include "common/records/framework_binding.h"

CConnectorImpl::CConnectorImpl() {
  m_pProductSettings.Attach(new CProductSettingsSynchronizerImpl());
  m_pTaskSettings.Attach(new CTaskSettingsSynchronizerImpl());
  m_pPolicySettings.Attach(new CPolicySettingsSynchronizerImpl());
  m_pTasks.Attach(new CTasksSynchronizerImpl());
  m_pAppSynchronizer.Attach(new CAppSynchronizerImpl());
}

CConnectorImpl::~CConnectorImpl() {
  // The product link must never be destroyed while it still runs: shut it
  // down first, as the agent would have.
  if (m_integrationActive) StopIntegration();
  m_pTasks.Attach(nullptr);
  m_pTaskSettings.Attach(nullptr);
  m_pPolicySettings.Attach(nullptr);
  m_pProductSettings.Attach(nullptr);
  m_pAppSynchronizer.Attach(nullptr);
}

bool CConnectorImpl::QueryInterface(const char* name, void** ppObject) {
  return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::Connector", this}});
}

namespace {

template <class Interface, class Member>
void HandOut(const SdkPtr<Member>& member, Interface** out) {
  if (out == nullptr) return;
  *out = member.get();
  if (*out != nullptr) (*out)->AddRef();
}

}  // namespace

void CConnectorImpl::GetProductSettingsSynchronizer(ZQCONN::SettingsSynchronizer** out) {
  HandOut(m_pProductSettings, out);
}

void CConnectorImpl::GetPolicySettingsSynchronizer(ZQCONN::SettingsSynchronizer** out) {
  HandOut(m_pPolicySettings, out);
}

void CConnectorImpl::GetTaskSettingsSynchronizer(ZQCONN::TaskSettingsSynchronizer2** out) {
  HandOut(m_pTaskSettings, out);
}

void CConnectorImpl::GetTasksSynchronizer(ZQCONN::TasksSynchronizer** out) { HandOut(m_pTasks, out); }

void CConnectorImpl::GetAppSynchronizer(ZQCONN::AppSynchronizer** out) { HandOut(m_pAppSynchronizer, out); }

void CConnectorImpl::StartIntegration(ZQCONN::Notifier* notifier) {
  qvr::barriers::RaiseToAgent([&] {
    // A start over a running link would build a second one over the first:
    // stop the first; a stop that fails leaves it running, and nothing is
    // started then.
    if (m_integrationActive && (!StopIntegration() || m_integrationActive))
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_INITIALIZED);
    // From here on the product link may hold something, even when the
    // start-up fails part-way, and the framework may call into this module.
    m_integrationActive = true;
    if (!m_moduleReference.Take(ConnectorModuleAddress()))
      Trace(g_root, 300, "CON\tCConnectorImpl::StartIntegration. No reference on the connector module (%d).",
            static_cast<int>(::GetLastError()));
    int32_t result = m_product.InitProductConnector(notifier);
    if (result < 0) {
      Trace(g_root, 300, "CON\tFailed to initialize product (%terr).", result);
      // No half-started link may run behind an agent told that integration
      // failed: its task would connect, and the next start-up would write
      // over what is still open.
      m_product.DeinitProductConnector();
      EndIntegration();
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_INITIALIZED);
    }
    m_product.AllowMemberCalls();
    ForEachMember([&](auto& member) {
      __atomic_store_n(&member.m_pConnector, &m_product, __ATOMIC_RELEASE);
      member.OnStartIntegration();
    });
    Trace(g_root, 400, "CON\tIntegration done.");
  });
}

bool CConnectorImpl::StopIntegration() {
  // The agent gets no error from a stop: whatever escapes is traced and the
  // stop reports failure.
  return qvr::barriers::SwallowAndTrace("CON\tCConnectorImpl::StopIntegration", false, [&] {
    Trace(g_root, 400, "CON\tStopping integration...");
    // Member calls on other threads may be using the link right now: none
    // may start from here on, and those under way end before it goes.
    m_product.EndMemberCalls();
    ForEachMember([](auto& member) {
      __atomic_store_n(&member.m_pConnector, nullptr, __ATOMIC_RELEASE);
      member.OnStopIntegration();
    });
    Trace(g_root, 400, "CON\tIntegration stopped, deinit product...");
    bool result = m_product.DeinitProductConnector();
    EndIntegration();
    return result;
  });
}

void CConnectorImpl::EndIntegration() {
  m_integrationActive = false;
  // Released last, once nothing of the link is left to call into this module.
  m_moduleReference.Release();
}

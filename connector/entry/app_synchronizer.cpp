/*
 * Answers the agent's application calls in a fixed order: out-arguments are checked, then
 * RequireProductLink takes a hold, and only then is m_pConnector used. The hold lives to the end
 * of the lambda, so a stop cannot take the link away in the middle of a call. The start and stop
 * hooks give the network list its link and take it back in mirrored order.
 */
#include "connector/entry/app_synchronizer.h"

#include "common/barriers.h"
#include "common/reference_address.h"
#include "connector/product_link/product_connector.h"
#include "connector/product_link/profile_messages.h"
#include "connector/settings/application_queries.h"

bool CAppSynchronizerImpl::QueryInterface(const char* name, void** ppObject) {
  return qvr::barriers::RaiseToAgent([&] {
    // The three network-list names are one chain of single inheritance: one
    // object at one address.
    ZQCONN::NetworkList3* networkList = &m_networkList;
    return QueryInterfaceByName(name, ppObject,
                                {{"ZQSTD::ZQBaseQI", this},
                                 {"ZQCONN::AppSynchronizer", this},
                                 {"ZQCONN::NetworkList", static_cast<ZQCONN::NetworkList*>(networkList)},
                                 {"ZQCONN::NetworkList2", static_cast<ZQCONN::NetworkList2*>(networkList)},
                                 {"ZQCONN::NetworkList3", networkList},
                                 {"ZQCONN::AppFirewallHook", &m_firewallHook},
                                 {"ZQCONN::ProfilesNotifier", &m_profilesNotifier},
                                 {"ZQCONN::AppNotificationDefaults", &m_notificationDefaults},
                                 {"ZQCONN::EncryptionInfoProvider", &m_encryptionInfoProvider}});
  });
}

void CAppSynchronizerImpl::GetApplicationState(int& appState, void*, void*) {
  qvr::barriers::RaiseToAgent([&] {
    // The compiler may assume that a reference is never null and drop a plain address test, hence
    // the helper.
    if (qvr::ReferenceAddress(appState) == nullptr) QVR_RAISE_INVALID_ARGUMENT("appState");
    const auto linkHold = RequireProductLink();
    appState = m_pConnector->IsTaskManagerAlive() ? ZQCONN::APP_STATE_RUNNING : ZQCONN::APP_STATE_INACTIVE;
  });
}

void CAppSynchronizerImpl::GetAppStatistics(void*, ZQPAR::Params** statistics) {
  qvr::barriers::RaiseToAgent([&] {
    // Checked before the link, so a null pointer is reported as an invalid argument even when
    // integration is stopped.
    if (statistics == nullptr) QVR_RAISE_INVALID_ARGUMENT("statistics");
    const auto linkHold = RequireProductLink();
    application_queries::GetAppStatistics(m_pConnector, statistics);
  });
}

void CAppSynchronizerImpl::SendAppAction(int action, void*) {
  qvr::barriers::RaiseToAgent([&] {
    const auto linkHold = RequireProductLink();
    // Action 0 starts the product, any other stops it; only a start can fail.
    if (!m_pConnector->SetProductState(action == 0)) {
      Trace(g_root, 300, "CON\t[CAppSynchronizerImpl::SendAppAction] error.");
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_INITIALIZED);
    }
  });
}

void CAppSynchronizerImpl::GetApplicationProperties(ZQPAR::Params** properties) {
  qvr::barriers::RaiseToAgent([&] {
    if (properties == nullptr) QVR_RAISE_INVALID_ARGUMENT("properties");
    const auto linkHold = RequireProductLink();
    application_queries::GetApplicationProperties(m_pConnector, properties);
  });
}

// Works without a barrier and reports a missing link as false instead of raising.
bool CAppSynchronizerImpl::GetNdsStatistics(cNDSStatistics& statistics) {
  // Read once, so the hold and the query below use the same link even if the root clears the
  // member in between. The acquire pairs with the root's release store.
  CProductConnector* link = __atomic_load_n(&m_pConnector, __ATOMIC_ACQUIRE);
  const auto linkHold = HoldProductLink(link);
  // An empty hold ends the expression here, so a null or stopping link is never passed to the
  // query.
  return linkHold && application_queries::GetNdsStatistics(link, statistics);
}

void CAppSynchronizerImpl::GetRtpState(int& rtpState, int& error) {
  qvr::barriers::RaiseToAgent([&] {
    if (qvr::ReferenceAddress(rtpState) == nullptr) QVR_RAISE_INVALID_ARGUMENT("rtpState");
    if (qvr::ReferenceAddress(error) == nullptr) QVR_RAISE_INVALID_ARGUMENT("error");
    const auto linkHold = RequireProductLink();
    // An unreadable profile leaves the word 0.
    uint32_t word = 0;
    m_pConnector->GetProfileState("Protection", &word);
    rtpState = ProfileStateToRtpState(word);
    // Set on every call that gets this far; a call that raises earlier leaves both out-values
    // untouched.
    error = -1;
  });
}

void CAppSynchronizerImpl::OnStartIntegration() {
  // The list is made whole before an agent thread can reach the link
  // through it, and loses the link before it is taken apart.
  m_networkList.OnStartIntegration();
  // The root sets the hub's own m_pConnector before it calls this hook, so the value copied here
  // is the new link. The release makes what the list has just built visible to a thread that loads
  // the pointer with acquire.
  __atomic_store_n(&m_networkList.m_pConnector, m_pConnector, __ATOMIC_RELEASE);
}

void CAppSynchronizerImpl::OnStopIntegration() {
  // Stores null outright and must come first: a call arriving after it finds no link instead of a
  // list half taken apart.
  __atomic_store_n(&m_networkList.m_pConnector, nullptr, __ATOMIC_RELEASE);
  m_networkList.OnStopIntegration();
}

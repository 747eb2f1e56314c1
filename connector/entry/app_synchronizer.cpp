#include "connector/entry/app_synchronizer.h"

#include "common/barriers.h"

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

void CAppSynchronizerImpl::GetApplicationState(int&, void*, void*) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CAppSynchronizerImpl::GetAppStatistics(void*, ZQPAR::Params**) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CAppSynchronizerImpl::SendAppAction(int, void*) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CAppSynchronizerImpl::GetApplicationProperties(ZQPAR::Params**) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CAppSynchronizerImpl::GetRtpState(int&, int&) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CAppSynchronizerImpl::OnStartIntegration() {
  m_networkList.m_pConnector = m_pConnector;
  m_networkList.OnStartIntegration();
}

void CAppSynchronizerImpl::OnStopIntegration() {
  m_networkList.m_pConnector = nullptr;
  m_networkList.OnStopIntegration();
}

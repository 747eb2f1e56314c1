#include "connector/entry/app_synchronizer.h"

bool CAppSynchronizerImpl::QueryInterface(const char* name, void** ppObject) {
  return QueryInterfaceByName(name, ppObject,
                              {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::AppSynchronizer", this}});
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

#include "connector/entry/task_settings_synchronizer.h"

#include <string>

#include "common/barriers.h"
#include "connector/product_link/product_connector.h"

bool CTaskSettingsSynchronizerImpl::QueryInterface(const char* name, void** ppObject) {
  return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::TaskSettingsSynchronizer2", this}});
}

void CTaskSettingsSynchronizerImpl::GetTasksList(ZQSTD::TYWSTRARR&) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CTaskSettingsSynchronizerImpl::GetTask(const wchar_t*, wchar_t**, ZQSCH::Task**, ZQPAR::Params**,
                                            ZQPAR::Params**) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CTaskSettingsSynchronizerImpl::PutTask(const wchar_t*, const wchar_t*, ZQSCH::Task*, ZQPAR::Params*,
                                            ZQPAR::Params*, ZQPAR::Params**, ZQPAR::Params**) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

bool CTaskSettingsSynchronizerImpl::DeleteTask(const wchar_t*) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

wchar_t* CTaskSettingsSynchronizerImpl::GetNewTaskId(const wchar_t* taskType) {
  return qvr::barriers::RaiseToAgent([&] {
    RequireProductLink();
    const std::wstring id = m_pConnector->GenerateTaskId(taskType);
    // The agent frees the copy with its own allocator.
    return ZQSTD_AllocWSTR(id.c_str());
  });
}

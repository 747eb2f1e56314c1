#include "connector/entry/tasks_synchronizer.h"

bool CTasksSynchronizerImpl::QueryInterface(const char* name, void** ppObject) {
  return QueryInterfaceByName(name, ppObject,
                              {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::TasksSynchronizer", this}});
}

void CTasksSynchronizerImpl::GetTaskStatus(const wchar_t*, int&, void*, void*) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CTasksSynchronizerImpl::GetTaskCompletion(const wchar_t*, int&, void*) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CTasksSynchronizerImpl::SendTaskAction(const wchar_t*, int) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

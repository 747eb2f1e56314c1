#include "connector/entry/product_settings_synchronizer.h"

#include "common/records/framework_binding.h"

bool CProductSettingsSynchronizerImpl::QueryInterface(const char* name, void** ppObject) {
  return QueryInterfaceByName(name, ppObject,
                              {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::SettingsSynchronizer", this}});
}

void CProductSettingsSynchronizerImpl::GetSectionsList(ZQSTD::TYWSTRARR&) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CProductSettingsSynchronizerImpl::GetSection(const wchar_t*, long, ZQPAR::Params**) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CProductSettingsSynchronizerImpl::PutSection(const wchar_t*, ZQPAR::Params*, ZQPAR::Params**) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

bool CProductSettingsSynchronizerImpl::DeleteSection(const wchar_t* section) {
  // The product keeps its sections: deleting one is answered as done.
  Trace(g_root, 400, "CON\tProduct::DeleteSection. %S", section != nullptr ? section : L"");
  return true;
}

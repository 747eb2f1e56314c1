#include "connector/entry/policy_settings_synchronizer.h"

long CPolicySettingsModifierImpl::Release() { return ReleaseWithoutDelete(m_refCount); }

bool CPolicySettingsModifierImpl::QueryInterface(const char* name, void** ppObject) {
  return QueryInterfaceByName(name, ppObject,
                              {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::SettingsModifier", this}});
}

void CPolicySettingsModifierImpl::ModifySettings(ZQPAR::Params*) {}

bool CPolicySettingsSynchronizerImpl::QueryInterface(const char* name, void** ppObject) {
  return QueryInterfaceByName(name, ppObject,
                              {{"ZQSTD::ZQBaseQI", this},
                               {"ZQCONN::SettingsSynchronizer", this},
                               {"ZQCONN::SettingsModifier", &m_modifier}});
}

void CPolicySettingsSynchronizerImpl::GetSectionsList(ZQSTD::TYWSTRARR&) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CPolicySettingsSynchronizerImpl::GetSection(const wchar_t*, long, ZQPAR::Params**) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CPolicySettingsSynchronizerImpl::PutSection(const wchar_t*, ZQPAR::Params*, ZQPAR::Params**) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

bool CPolicySettingsSynchronizerImpl::DeleteSection(const wchar_t*) {
  RequireProductLink();
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

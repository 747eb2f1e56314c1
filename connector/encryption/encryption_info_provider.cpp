/*
 * Serves the agent's interface lookup and reference counting for a hub-owned object. The three
 * data operations return void, so they answer by raising an error, before touching any argument:
 * GetEncryptionInfo leaves the caller's pointer as it was.
 */
#include "connector/encryption/encryption_info_provider.h"

#include "common/barriers.h"

long CEncryptionInfoProviderImpl::Release() { return ReleaseWithoutDelete(m_refCount); }

bool CEncryptionInfoProviderImpl::QueryInterface(const char* name, void** ppObject) {
  return qvr::barriers::RaiseToAgent([&] {
    return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::EncryptionInfoProvider", this}});
  });
}

void CEncryptionInfoProviderImpl::GetEncryptionInfo(ZQPAR::Params**) {
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CEncryptionInfoProviderImpl::OnEncyptionInfoAccepted(const wchar_t*) {
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CEncryptionInfoProviderImpl::OnEncyptionInfoFailed(const wchar_t*, int32_t) {
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

#include "connector/network_lists/network_list_impl.h"

#include "common/barriers.h"

long CNetworkListImpl::Release() { return ReleaseWithoutDelete(m_refCount); }

bool CNetworkListImpl::QueryInterface(const char* name, void** ppObject) {
  return qvr::barriers::RaiseToAgent([&] {
    return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::NetworkList3", this}});
  });
}

void CNetworkListImpl::GetItemInfo(const wchar_t*, const wchar_t*, ZQPAR::Params**) {
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CNetworkListImpl::GetItemsList(const wchar_t*, int32_t, int32_t, ZQSTD::TYWSTRARR&) {
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

void CNetworkListImpl::DoItemsAction(const wchar_t*, const wchar_t*, const ZQSTD::TYWSTRARR&) {
  QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED);
}

// GetItemFile, GetItemPackedFile and the integration hooks: item_file_requests.cpp.

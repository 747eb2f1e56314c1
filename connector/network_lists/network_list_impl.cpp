#include "connector/network_lists/network_list_impl.h"

#include "common/agent_interface_query.h"
#include "common/barriers.h"

long CNetworkListImpl::Release() { return ReleaseWithoutDelete(m_refCount); }

bool CNetworkListImpl::QueryInterface(const char* name, void** ppObject) {
  return qvr::barriers::RaiseToAgent([&] {
    return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::NetworkList3", this}});
  });
}

// The list operations: network_list_items.cpp. GetItemFile, GetItemPackedFile
// and the integration hooks: item_file_requests.cpp.

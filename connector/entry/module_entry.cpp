#include "connector/entry/module_entry.h"

#include <time.h>

#include <new>

#include "common/barriers.h"

#include "connector/entry/connector_impl.h"

HMODULE g_hModule = nullptr;
ConnectorModulePointer g_pConnector;

ConnectorModulePointer::~ConnectorModulePointer() {
  CConnectorImpl* root = Exchange(nullptr);
  if (root != nullptr && !root->IntegrationActive()) root->Release();
}

CConnectorImpl* ConnectorModulePointer::Exchange(CConnectorImpl* p) { return m_p.exchange(p); }

extern "C" bool ZQCONN_Init(long* value) {
  if (value != nullptr) *value = 0;
  _tzset();
  return true;
}

extern "C" long ZQCONN_CreateConnector(void*, void*, ZQCONN::Connector** ppConnector, long* result) {
  if (result != nullptr) *result = 0;
  // Nothing may unwind into the agent through a plain export; a caught agent
  // error is released by the barrier.
  qvr::barriers::SwallowAndTrace("CON\tZQCONN_CreateConnector", [&] {
    if (g_pConnector.Get() == nullptr) {
      CConnectorImpl* created = nullptr;
      try {
        created = new CConnectorImpl();
      } catch (const std::bad_alloc&) {
        created = nullptr;
      }
      // Two overlapping creations: the one stored last stays, the earlier
      // one loses the module's reference.
      CConnectorImpl* earlier = g_pConnector.Exchange(created);
      if (earlier != nullptr) earlier->Release();
    }
    if (ppConnector != nullptr) {
      CConnectorImpl* root = g_pConnector.Get();
      *ppConnector = root;
      if (root != nullptr) root->AddRef();
    }
  });
  return 0;
}

extern "C" void ZQCONN_Deinit() {
  CConnectorImpl* root = g_pConnector.Exchange(nullptr);
  if (root == nullptr) return;
  // The release may run the shutdown; nothing unwinds into the agent.
  qvr::barriers::SwallowAndTrace("CON\tZQCONN_Deinit", [&] { root->Release(); });
}

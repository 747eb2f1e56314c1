#include "connector/entry/module_entry.h"

#include <time.h>

#include <new>

#include "connector/entry/connector_impl.h"

HMODULE g_hModule = nullptr;
ConnectorModulePointer g_pConnector;

ConnectorModulePointer::~ConnectorModulePointer() {
  CConnectorImpl* root = Exchange(nullptr);
  if (root != nullptr && !root->IntegrationActive()) root->Release();
}

CConnectorImpl* ConnectorModulePointer::Exchange(CConnectorImpl* p) {
  return static_cast<CConnectorImpl*>(
      ::InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&m_p), p));
}

extern "C" bool ZQCONN_Init(long* value) {
  if (value != nullptr) *value = 0;
  _tzset();
  return true;
}

extern "C" long ZQCONN_CreateConnector(void*, void*, ZQCONN::Connector** ppConnector, long* result) {
  if (result != nullptr) *result = 0;
  try {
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
  } catch (...) {
    // Nothing may unwind into the agent through a plain export.
  }
  return 0;
}

extern "C" void ZQCONN_Deinit() {
  CConnectorImpl* root = g_pConnector.Exchange(nullptr);
  if (root == nullptr) return;
  try {
    root->Release();
  } catch (...) {
    // The release may run the shutdown; nothing unwinds into the agent.
  }
}

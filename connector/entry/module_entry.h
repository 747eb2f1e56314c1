// The connector module's entry: its exports (ZQCONN_Init,
// ZQCONN_CreateConnector, ZQCONN_Deinit, by plain name, C calling
// convention), its own module handle and the module-wide root object.
//
// Threads: the agent calls the exports from one thread; they take no lock.
// DllMain runs under the loader lock and only stores the module handle.
#pragma once

#include <windows.h>

#include <atomic>

#include "connector/framework/module_handle.h"
#include "sdk/agent/zqconn.h"

class CConnectorImpl;

// The module's own reference to the single root object. At module unload it
// releases that reference, unless the root is still active: then the loader
// lock is held and other threads may already be gone, so nothing is shut down
// or waited for and the objects are left alone.
class ConnectorModulePointer {
 public:
  ConnectorModulePointer() = default;
  ~ConnectorModulePointer();
  ConnectorModulePointer(const ConnectorModulePointer&) = delete;
  ConnectorModulePointer& operator=(const ConnectorModulePointer&) = delete;

  CConnectorImpl* Get() const { return m_p.load(); }
  // Stores p and returns what was held, without touching references.
  CConnectorImpl* Exchange(CConnectorImpl* p);

 private:
  std::atomic<CConnectorImpl*> m_p{nullptr};
};

extern ConnectorModulePointer g_pConnector;

extern "C" {
bool ZQCONN_Init(long* value);
long ZQCONN_CreateConnector(void* reserved1, void* reserved2, ZQCONN::Connector** ppConnector, long* result);
void ZQCONN_Deinit();
}

// The simulated management agent: loads QVRCon.dll with LoadLibraryW, as the
// real agent does, and calls its three exports. Tests and qvr-agent.exe use
// it; it reaches the connector only through the exports and the ZQCONN
// interfaces.
//
// Typical use:
//   SimulatedAgent agent;
//   if (!agent.Load()) ...;             // QVRCon.dll beside this program
//   agent.Init();
//   ZQCONN::Connector* root = agent.CreateConnector();
//   ...; root->Release(); agent.Deinit(); agent.Unload();
//
// Threads: one thread drives an agent, as the real agent calls the exports.
#pragma once

#include <windows.h>

#include <string>

#include "common/owner.h"
#include "sdk/agent/zqconn.h"

namespace qvr::testbed::agent {

class SimulatedAgent {
 public:
  SimulatedAgent() = default;
  ~SimulatedAgent();  // unloads the connector if still loaded
  SimulatedAgent(const SimulatedAgent&) = delete;
  SimulatedAgent& operator=(const SimulatedAgent&) = delete;

  // The connector beside this program.
  static std::wstring DefaultConnectorPath();

  // Loads the connector and finds its exports; false (with LastError()) when
  // the module or an export is missing.
  bool Load(const std::wstring& path = DefaultConnectorPath());
  void Unload();
  bool Loaded() const { return m_module.valid(); }
  HMODULE Module() const { return m_module.get(); }
  DWORD LastError() const { return m_lastError; }

  // ZQCONN_Init; `value` receives what the export stored.
  bool Init(long* value = nullptr);
  // ZQCONN_CreateConnector; the root (one reference for the caller, or null),
  // `result` receives what the export stored. withOut false passes a null
  // out pointer.
  ZQCONN::Connector* CreateConnector(long* result = nullptr, bool withOut = true);
  void Deinit();

 private:
  using InitFn = bool (*)(long*);
  using CreateFn = long (*)(void*, void*, ZQCONN::Connector**, long*);
  using DeinitFn = void (*)();

  qvr::UniqueModule m_module;
  DWORD m_lastError = 0;
  InitFn m_init = nullptr;
  CreateFn m_create = nullptr;
  DeinitFn m_deinit = nullptr;
};

}  // namespace qvr::testbed::agent

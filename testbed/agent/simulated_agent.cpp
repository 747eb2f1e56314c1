/*
 * Loads the connector module and calls its exports through function pointers that Load fills and
 * Unload clears. Init, CreateConnector and Deinit call those pointers unchecked, so Load must have
 * succeeded first. The root has to be released before Unload, because its code lives in the
 * module.
 */
#include "testbed/agent/simulated_agent.h"

namespace qvr::testbed::agent {

SimulatedAgent::~SimulatedAgent() { Unload(); }

std::wstring SimulatedAgent::DefaultConnectorPath() {
  wchar_t path[MAX_PATH] = {};
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  size_t slash = folder.find_last_of(L"\\/");
  folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
  return folder + L"QVRCon.dll";
}

bool SimulatedAgent::Load(const std::wstring& path) {
  Unload();
  m_module.reset(::LoadLibraryW(path.c_str()));
  if (!m_module) {
    m_lastError = ::GetLastError();
    return false;
  }
  m_init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(::GetProcAddress(m_module.get(), "ZQCONN_Init")));
  m_create =
      reinterpret_cast<CreateFn>(reinterpret_cast<void*>(::GetProcAddress(m_module.get(), "ZQCONN_CreateConnector")));
  m_deinit = reinterpret_cast<DeinitFn>(reinterpret_cast<void*>(::GetProcAddress(m_module.get(), "ZQCONN_Deinit")));
  // All or nothing: one absent export unloads the module, and Unload leaves m_lastError as set
  // here.
  if (m_init == nullptr || m_create == nullptr || m_deinit == nullptr) {
    m_lastError = ERROR_PROC_NOT_FOUND;
    Unload();
    return false;
  }
  return true;
}

void SimulatedAgent::Unload() {
  m_module.reset();
  m_init = nullptr;
  m_create = nullptr;
  m_deinit = nullptr;
}

bool SimulatedAgent::Init(long* value) {
  // Starts at -1, so a caller sees -1 if the export stores nothing.
  long stored = -1;
  bool ok = m_init(&stored);
  if (value != nullptr) *value = stored;
  return ok;
}

ZQCONN::Connector* SimulatedAgent::CreateConnector(long* result, bool withOut) {
  long stored = -1;
  ZQCONN::Connector* root = nullptr;
  m_create(nullptr, nullptr, withOut ? &root : nullptr, &stored);
  if (result != nullptr) *result = stored;
  return root;
}

void SimulatedAgent::Deinit() { m_deinit(); }

}  // namespace qvr::testbed::agent

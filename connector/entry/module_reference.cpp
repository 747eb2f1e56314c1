#include "connector/entry/module_reference.h"

bool ModuleReference::Take(const void* address) {
  if (m_module != nullptr) return true;
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(address), &module))
    return false;
  m_module = module;
  return true;
}

void ModuleReference::Release() {
  HMODULE module = m_module;
  m_module = nullptr;
  if (module == nullptr) return;
  DWORD lastError = ::GetLastError();
  ::FreeLibrary(module);
  ::SetLastError(lastError);
}

const void* ConnectorModuleAddress() { return reinterpret_cast<const void*>(&ConnectorModuleAddress); }

/*
 * Turns an address into one counted reference on its module, kept in m_module until dropped.
 */
#include "connector/entry/module_reference.h"

bool ModuleReference::Take(const void* address) {
  if (m_module.valid()) return true;
  HMODULE module = nullptr;
  // Without the UNCHANGED_REFCOUNT flag this call adds a reference, so m_module must own the
  // handle.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(address), &module))
    return false;
  m_module.reset(module);
  return true;
}

const void* ConnectorModuleAddress() { return reinterpret_cast<const void*>(&ConnectorModuleAddress); }

// ModuleReference: one reference of this process on the module that holds a
// given address, taken with GetModuleHandleEx (not a pin), so the module
// stays mapped for as long as the reference is held and a later FreeLibrary
// of the last other reference really unloads it once this one is dropped.
//
// The root holds one on QVRCon.dll while integration is active: the
// framework and the product then hold callbacks into the connector's code,
// which must not be unmapped under them when the agent frees the library
// before it stops integration.
//
// Threading: one owner thread at a time (the root's integration thread).
//
// Typical use:
//   ModuleReference self;
//   self.Take(&SomeFunctionOfThisModule);   // the module stays loaded
//   ...
//   self.Release();                          // FreeLibrary of that reference
#pragma once

#include <windows.h>

#include "common/owner.h"

class ModuleReference {
 public:
  ModuleReference() = default;
  ModuleReference(const ModuleReference&) = delete;
  ModuleReference& operator=(const ModuleReference&) = delete;

  // Takes a reference on the module holding `address`; one already held is
  // kept as it is (never two). False, with nothing held, when no module holds
  // the address.
  bool Take(const void* address);
  // Frees the held reference, if any; GetLastError() is kept.
  void Release() { m_module.reset(); }

  bool Held() const { return m_module.valid(); }
  HMODULE get() const { return m_module.get(); }

 private:
  qvr::UniqueModule m_module;
};

// An address inside QVRCon.dll (inside the program that links the
// connector's code statically, in tests).
const void* ConnectorModuleAddress();

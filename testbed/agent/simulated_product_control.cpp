/*
 * Looks up the simulated framework's control object in the module already in this process, or
 * loads that module from the program folder first and then uses the same lookup.
 */
#include "testbed/agent/simulated_product_control.h"

#include <windows.h>

#include <string>

#include "testbed/agent/product_installation.h"

namespace qvr::testbed::agent {

velda::testbed::Control* LoadedSimulatedProductControl() {
  HMODULE framework = ::GetModuleHandleW(L"vdremote.dll");
  if (framework == nullptr) return nullptr;
  using ControlFn = velda::testbed::Control* (*)();
  auto controlFn = reinterpret_cast<ControlFn>(reinterpret_cast<void*>(::GetProcAddress(framework, "VdTestControl")));
  // A module without the export gives null, just as an absent module does.
  return controlFn != nullptr ? controlFn() : nullptr;
}

velda::testbed::Control* TakeSimulatedProductControl() {
  const std::wstring path = ProductInstallation::ProgramFolder() + L"\\vdremote.dll";
  if (::LoadLibraryW(path.c_str()) == nullptr) return nullptr;
  return LoadedSimulatedProductControl();
}

}  // namespace qvr::testbed::agent

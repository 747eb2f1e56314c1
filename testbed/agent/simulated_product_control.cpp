#include "testbed/agent/simulated_product_control.h"

#include <windows.h>

namespace qvr::testbed::agent {

velda::testbed::Control* LoadedSimulatedProductControl() {
  HMODULE framework = ::GetModuleHandleW(L"vdremote.dll");
  if (framework == nullptr) return nullptr;
  using ControlFn = velda::testbed::Control* (*)();
  auto controlFn = reinterpret_cast<ControlFn>(reinterpret_cast<void*>(::GetProcAddress(framework, "VdTestControl")));
  return controlFn != nullptr ? controlFn() : nullptr;
}

}  // namespace qvr::testbed::agent

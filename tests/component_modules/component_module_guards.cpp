/*
 * Loads a testbed module by full path, fetches its control object through an exported function,
 * and checks on the way out that the test left nothing behind. The base class records a load
 * problem as a test failure and leaves the control null, upon which the derived constructor
 * throws. The derived destructors query and reset the control first and unload last, since the
 * control comes from the module.
 */
#include "tests/component_modules/component_module_guards.h"

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace qvr::test {

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  // The length bounds the copy, so no terminator is needed. "C:\out\tests.exe" gives "C:\out"; a
  // failed call gives length 0 and an empty folder.
  std::wstring folder(path, length);
  size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}

// GetModuleHandleW adds no reference, so asking does not keep the module loaded.
bool IsModuleLoaded(const wchar_t* fileName) { return ::GetModuleHandleW(fileName) != nullptr; }

ComponentModuleGuard::ComponentModuleGuard(const wchar_t* fileName, const char* controlExport)
    : fileName_(fileName) {
  EXPECT_FALSE(IsModuleLoaded(fileName)) << "a test before this one left the module loaded";
  std::wstring path = ProgramFolder() + L"\\" + fileName;
  module_ = ::LoadLibraryW(path.c_str());
  if (!module_) {
    ADD_FAILURE() << "cannot load the testbed module, error " << ::GetLastError();
    return;
  }
  using ControlFunc = void* (*)();
  FARPROC address = ::GetProcAddress(module_, controlExport);
  if (!address) {
    ADD_FAILURE() << "the testbed module has no export " << controlExport;
    return;
  }
  control_ = reinterpret_cast<ControlFunc>(reinterpret_cast<void*>(address))();
}

ComponentModuleGuard::~ComponentModuleGuard() { Unload(); }

void ComponentModuleGuard::Unload() {
  // Makes a second call harmless: the derived destructors unload first, then the base destructor
  // calls this again.
  if (!module_) return;
  ::FreeLibrary(module_);
  module_ = nullptr;
  EXPECT_FALSE(IsModuleLoaded(fileName_.c_str()))
      << "the module is still loaded: a load was not freed";
}

ServiceModuleGuard::ServiceModuleGuard()
    : ComponentModuleGuard(L"service.dll", "GetServiceModuleControl"),
      control_(static_cast<qvr::testbed::ServiceModuleControl*>(ControlExport())) {
  // Throwing here still runs the base destructor, which frees the module if it was loaded.
  if (!control_) throw std::runtime_error("service.dll is not usable");
  control_->Reset();
  control_->SetClock(Current().clock);
}

ServiceModuleGuard::~ServiceModuleGuard() {
  EXPECT_EQ(0, control_->RunningPoolThreads()) << "pool threads still run";
  // The reset below joins them; one that does not end would hang it.
  EXPECT_TRUE(WaitFor([&] { return control_->RunningCancelledTimers() == 0; }))
      << "the thread of a cancelled timer still runs";
  EXPECT_EQ(0, control_->LiveObjects()) << "objects of service.dll are still alive";
  control_->SetClock(nullptr);
  control_->Reset();
  Unload();
}

AppCoreLegacyGuard::AppCoreLegacyGuard()
    : ComponentModuleGuard(L"app_core_legacy.dll", "GetAppCoreLegacyControl"),
      control_(static_cast<qvr::testbed::AppCoreLegacyControl*>(ControlExport())) {
  if (!control_) throw std::runtime_error("app_core_legacy.dll is not usable");
  control_->Reset();
}

AppCoreLegacyGuard::~AppCoreLegacyGuard() {
  EXPECT_EQ(0, control_->LiveObjects()) << "objects of app_core_legacy.dll are still alive";
  EXPECT_TRUE(control_->RegisteredMetaInfo().empty()) << "metainfo left registered";
  control_->Reset();
  Unload();
}

}  // namespace qvr::test

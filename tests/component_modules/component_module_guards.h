// The testbed's component modules ("service", "app_core_legacy") as one test
// sees them: the guard loads the module from the test program's folder (where
// the platform locator finds it too, so both reach the same instance), hands
// out its control reset to defaults, and at the end of the test checks that
// none of the module's objects is alive, that no thread of a cancelled timer
// still runs (a reset joins them), and that dropping the guard's own load
// unloads the module: a load that the code under test did not free shows up
// as a failure of that test.
//
// Programs that use a guard must not import the module (no import library):
// the module is loaded only while a guard or the code under test holds it.
// One guard per module at a time, created and destroyed on the test's thread.
#pragma once

#include <windows.h>

#include <string>

#include "testbed/modules/app_core_legacy/control.h"
#include "testbed/modules/service/control.h"

namespace qvr::test {

// The folder of the running test program, with no trailing backslash.
std::wstring ProgramFolder();

// True while a module of that file name is loaded in this process.
bool IsModuleLoaded(const wchar_t* fileName);

class ComponentModuleGuard {
 public:
  ComponentModuleGuard(const ComponentModuleGuard&) = delete;
  ComponentModuleGuard& operator=(const ComponentModuleGuard&) = delete;

 protected:
  ComponentModuleGuard(const wchar_t* fileName, const char* controlExport);
  ~ComponentModuleGuard();
  // Reports a failure when the module is still loaded after the guard's load is freed.
  void Unload();
  void* ControlExport() const { return control_; }

 private:
  std::wstring fileName_;
  HMODULE module_ = nullptr;
  void* control_ = nullptr;
};

class ServiceModuleGuard : public ComponentModuleGuard {
 public:
  // Installs the running test's clock into the module.
  ServiceModuleGuard();
  ~ServiceModuleGuard();
  qvr::testbed::ServiceModuleControl& control() { return *control_; }

 private:
  qvr::testbed::ServiceModuleControl* control_;
};

class AppCoreLegacyGuard : public ComponentModuleGuard {
 public:
  AppCoreLegacyGuard();
  ~AppCoreLegacyGuard();
  qvr::testbed::AppCoreLegacyControl& control() { return *control_; }

 private:
  qvr::testbed::AppCoreLegacyControl* control_;
};

}  // namespace qvr::test

// The world a product link test starts the link in: the simulated framework
// (linked, reset and leak-checked by its seam hook), the product's two
// component modules loaded from the test program's folder, and the
// product's folder written as "ProductRoot" under the test's machine root.
//
// The fixture owns the link (a CProductConnector, or a root object holding
// one) and shuts it down and destroys it before the checks of the test main
// run, so a failed assertion reports one failure. It also restores `g_root`.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/owner.h"
#include "common/records/framework_binding.h"
#include "connector/product_link/product_connector.h"
#include "connector/product_link/startup_seams.h"
#include "testbed/velda/control.h"
#include "tests/component_modules/component_module_guards.h"
#include "tests/support/test_env.h"

namespace qvr::test {

constexpr wchar_t kProductEnvironmentKey[] = L"Software\\OstrovanLab\\protected\\TRV10\\environment";

// What is alive that a start-up creates; equal before a start-up and after
// its shutdown.
struct LinkFootprint {
  size_t frameworkObjects;
  size_t heapBlocks;
  size_t poolTasks;
  int serviceObjects;
  int appCoreObjects;
  size_t metainfo;
  long connectorObjects;
  size_t descriptors;  // the connector's own descriptors registered
  bool operator==(const LinkFootprint& o) const {
    return frameworkObjects == o.frameworkObjects && heapBlocks == o.heapBlocks && poolTasks == o.poolTasks &&
           serviceObjects == o.serviceObjects && appCoreObjects == o.appCoreObjects && metainfo == o.metainfo &&
           connectorObjects == o.connectorObjects && descriptors == o.descriptors;
  }
};
std::ostream& operator<<(std::ostream& out, const LinkFootprint& f);

class ProductLinkTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Writes the "ProductRoot" value (REG_SZ bytes as given) or removes it.
  void WriteProductRoot(const void* bytes, DWORD size, DWORD type = REG_SZ);
  void WriteProductRootText(const std::wstring& text, bool withNul = true);

  LinkFootprint Footprint();
  // The connector's own trace lines ("CON\t..."), with their levels first.
  std::vector<std::string> ConnectorLines();
  // How many calls of `op` the call log holds before the trace of `format`;
  // a failure of the test when the trace is not there.
  size_t CallsBefore(const std::string& op, const std::string& format);
  // Index of the first call of `op` in the log at or after `from`; npos when none.
  size_t IndexOf(const std::string& op, size_t from = 0);

  // Public: the steps of failure tables arm them.
  velda::testbed::Control* control_ = nullptr;
  ServiceModuleGuard service_;
  AppCoreLegacyGuard appCore_;
  std::unique_ptr<CProductConnector> link_;

 private:
  velda::IRoot* savedRoot_ = nullptr;
  qvr::UniqueKey environmentKey_;
};

// Installs a startup seam for one scope.
class ScopedCreationHook {
 public:
  explicit ScopedCreationHook(startup_seams::CreationHook hook) : previous_(startup_seams::SetCreationHook(hook)) {}
  ~ScopedCreationHook() { startup_seams::SetCreationHook(previous_); }

 private:
  startup_seams::CreationHook previous_;
};

}  // namespace qvr::test

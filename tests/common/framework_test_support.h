// The common fixture of the framework glue's tests: the simulated framework's
// root bound as `g_root` for the test, unbound afterwards (the framework's
// seam hook checks the heap and the objects left behind).
#pragma once

#include <gtest/gtest.h>

#include "sdk/velda/root.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"

namespace qvr::test {

class FrameworkTest : public ::testing::Test {
 protected:
  velda::ISystem* RootSystem() { return velda::System(g_root); }
  size_t LiveBlocks() { return control_->LiveHeapBlocks(); }
  size_t LiveObjects() { return control_->LiveObjects().size(); }

  BoundFramework framework_;
  velda::testbed::Control* control_ = &framework_.control();
};

}  // namespace qvr::test

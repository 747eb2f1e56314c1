// BoundFramework: the one guard through which a test binds this program's
// record code, traces and framework glue to the simulated framework's root
// (`g_root` and the functions resolved through it), and puts back what was
// bound before when it ends, also when an assertion ends the test early.
// Given null, it unbinds for its scope ("without a root" cases).
//
// Typical use:
//   class MyTest : public ::testing::Test {
//     qvr::test::BoundFramework framework_;           // bound for every test
//   };
//   { qvr::test::BoundFramework none(nullptr); ... }  // no root in here
//
// Threading: on the test's thread, while no other thread of the test reads
// `g_root`.
#pragma once

#include "common/records/framework_services.h"
#include "sdk/velda/root.h"
#include "testbed/velda/control.h"

namespace qvr::test {

class BoundFramework {
 public:
  BoundFramework() : BoundFramework(VdTestControl()->Root()) {}
  explicit BoundFramework(velda::IRoot* root) : m_previous(g_root) { qvr::records::BindFramework(root); }
  ~BoundFramework() { qvr::records::BindFramework(m_previous); }
  BoundFramework(const BoundFramework&) = delete;
  BoundFramework& operator=(const BoundFramework&) = delete;

  velda::testbed::Control& control() const { return *VdTestControl(); }
  velda::IRoot* Root() const { return VdTestControl()->Root(); }

 private:
  velda::IRoot* m_previous;
};

}  // namespace qvr::test

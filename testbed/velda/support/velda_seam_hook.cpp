// The simulated framework's part in every test of a program that links it.
#include <gtest/gtest.h>

#include "testbed/support/seam_hook.h"
#include "testbed/velda/control.h"

namespace {

class VeldaSeamHook final : public qvr::test::SeamHook {
 public:
  // Registration happens in the constructor, so creating the object is enough.
  VeldaSeamHook() { qvr::test::RegisterSeamHook(this); }

  void SetUp(qvr::test::TestContext& context) override {
    velda::testbed::Control* control = VdTestControl();
    control->Reset();
    control->SetClock(context.clock);
    // An empty folder goes to the control as null, not as an empty string.
    control->SetFixedRoots(context.machineRoot, context.folder.empty() ? nullptr : context.folder.c_str());
  }

  void TearDown(qvr::test::TestContext&) override {
    velda::testbed::Control* control = VdTestControl();
    // Leftovers are read before Reset. ADD_FAILURE does not return, so each problem is reported
    // and the cleanup below still runs.
    for (const std::string& problem : control->LeftBehind()) ADD_FAILURE() << "vdremote.dll: " << problem;
    control->Reset();
    control->SetFixedRoots(nullptr, nullptr);
    control->SetClock(nullptr);
  }
};

// Constructed during static initialisation, before the tests run.
VeldaSeamHook g_hook;

}  // namespace

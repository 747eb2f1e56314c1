// A stand-in's part in every test, declared here so that the stand-ins'
// hooks need nothing of the tests: the test main (tests/support/test_env.h)
// runs every registered hook around each test with the test's context.
#pragma once

#include <windows.h>

#include <string>

#include "testbed/support/stepped_clock.h"

namespace qvr::test {

struct TestContext {
  qvr::testbed::SteppedClock* clock = nullptr;  // null in real-time programs
  HKEY machineRoot = nullptr;                   // stands for HKEY_LOCAL_MACHINE
  std::wstring scratchKeyPath;                  // below HKEY_CURRENT_USER
  std::wstring folder;                          // the test's private folder
};

// Install the seams into the module before the test, take them out and check
// the module's leaks after it (report with ADD_FAILURE). Register from a
// static object in a library linked whole.
struct SeamHook {
  virtual ~SeamHook() = default;
  virtual void SetUp(TestContext& context) = 0;
  virtual void TearDown(TestContext& context) = 0;
};
void RegisterSeamHook(SeamHook* hook);

}  // namespace qvr::test

// The sweep's watchdog, shown by a sweep of two keys whose second key's
// failing run hangs: the program ends with "[ sweep ] TIMEOUT <run>" naming
// that run, and exit code 4, before the sweep returns. Its entry must fail;
// a plain entry checks why (tests/session/CMakeLists.txt), with the run
// limit lowered to a few seconds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/session/fault_sweep.h"

namespace qvr::test {
namespace {

TEST_F(FaultSweep, ARunOverTheLimitEndsTheSweepNamingTheRun) {
  RunSession();
  Outcome clean;
  const std::vector<Key> all = RecordKeys(clean);
  FaultPlan plan;
  // A run that fails the start at once, then the one that hangs.
  for (const char* op : {"api.0", "sys.19"})
    for (const Key& key : all)
      if (key.op == op && key.occurrence == 0) {
        plan.keys.push_back(key);
        break;
      }
  ASSERT_EQ(2u, plan.keys.size());
  const std::string hanging = plan.keys[1].Run(true);
  plan.duringRun = [&hanging](const std::string& run) {
    // Waits for stepped time, which nothing moves while it waits.
    if (run == hanging) Current().clock->Sleep(INFINITE);
  };
  Sweep(plan, clean);
  ADD_FAILURE() << "the sweep returned: the watchdog let " << hanging << " hang";
}

}  // namespace
}  // namespace qvr::test

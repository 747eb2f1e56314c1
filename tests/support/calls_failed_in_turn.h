// Fails the calls a clean run made, one run at a time: what an operation
// answers when any one of the framework calls it depends on fails, or
// answers success without doing anything.
//
// Threads: the test's own; the faults are the simulated framework's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "testbed/velda/control.h"

namespace qvr::test {

struct CallFault {
  const char* op;
  velda::result_t answer;
};

// For each fault and each call of its op in `made` (the calls of a clean
// run), the n-th call of the op answers the fault's result while run(fault,
// n) runs again. Returns, per fault, how many of its runs answered true.
template <class Run>
std::vector<int> FailCallsInTurn(velda::testbed::Control& control, const std::vector<velda::testbed::CallRecord>& made,
                                 const std::vector<CallFault>& faults, Run run) {
  std::vector<int> counts;
  for (const CallFault& fault : faults) {
    const int calls = static_cast<int>(std::count_if(
        made.begin(), made.end(), [&](const velda::testbed::CallRecord& call) { return call.op == fault.op; }));
    EXPECT_GT(calls, 0) << fault.op << " is not called";
    int answered = 0;
    for (int n = 0; n < calls; ++n) {
      control.Fail(fault.op, fault.answer, n, 1);
      answered += run(fault, n) ? 1 : 0;
      control.ClearFaults();
    }
    counts.push_back(answered);
  }
  return counts;
}

}  // namespace qvr::test

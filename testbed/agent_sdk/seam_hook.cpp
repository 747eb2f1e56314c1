// The agent SDK stand-in's part in every test: the test's clock goes into
// zqmxstd.dll before the test; after it, objects and allocations created
// during the test must be gone, and the module's control is reset.
#include "testbed/support/seam_hook.h"

#include <gtest/gtest.h>

#include "testbed/agent_sdk/control.h"

namespace {

using qvr::testbed::agent_sdk::Control;
using qvr::testbed::agent_sdk::ObjectKind;

// Ties the SDK module's global counters to the life of one test. The global hook object registers
// itself when its static constructor runs. SetUp then resets the control, installs the test's
// clock and stores the live counts as a baseline. TearDown compares the current counts with that
// baseline, reports each difference as a test failure and leaves the control reset.
const char* KindName(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Params:
      return "Params";
    case ObjectKind::Value:
      return "values";
    case ObjectKind::ValuesFactory:
      return "values factories";
    case ObjectKind::Error:
      return "errors";
    case ObjectKind::MemoryChunk:
      return "memory chunks";
    case ObjectKind::Task:
      return "tasks";
    case ObjectKind::Schedule:
      return "schedules";
    default:
      return "?";
  }
}

class AgentSdkSeamHook final : public qvr::test::SeamHook {
 public:
  AgentSdkSeamHook() { qvr::test::RegisterSeamHook(this); }

  void SetUp(qvr::test::TestContext& context) override {
    Control* control = ZqmxstdControl();
    control->Reset();
    control->SetClock(context.clock);
    // The baselines are read after Reset, so whatever Reset does to the counts is already in them.
    // Objects that were alive before the test are not blamed on it.
    for (int k = 0; k < static_cast<int>(ObjectKind::Count_); ++k)
      objects_[k] = control->LiveObjects(static_cast<ObjectKind>(k));
    allocations_ = control->LiveAllocations();
    foreignFrees_ = control->ForeignFrees();
  }

  void TearDown(qvr::test::TestContext&) override {
    Control* control = ZqmxstdControl();
    for (int k = 0; k < static_cast<int>(ObjectKind::Count_); ++k) {
      long now = control->LiveObjects(static_cast<ObjectKind>(k));
      // Any difference is reported, also a negative one: with a baseline of 2 and 1 object now,
      // the message says -1. ADD_FAILURE does not end the function, so the remaining kinds and the
      // steps below still run.
      if (now != objects_[k])
        ADD_FAILURE() << "zqmxstd.dll: " << (now - objects_[k]) << " " << KindName(static_cast<ObjectKind>(k))
                      << " created by the test are still alive";
    }
    long allocations = control->LiveAllocations();
    if (allocations != allocations_)
      ADD_FAILURE() << "zqmxstd.dll: " << (allocations - allocations_)
                    << " SDK allocations made by the test were not freed";
    if (control->ForeignFrees() != foreignFrees_)
      ADD_FAILURE() << "zqmxstd.dll: the test freed pointers the SDK never handed out";
    // The clock belongs to the test's context, so the module lets go of it here.
    control->SetClock(nullptr);
    control->Reset();
  }

 private:
  long objects_[static_cast<int>(ObjectKind::Count_)] = {};
  long allocations_ = 0;
  long foreignFrees_ = 0;
};

AgentSdkSeamHook g_hook;

}  // namespace

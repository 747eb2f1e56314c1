// The task states of "modifyinst" tasks (the product's modify-installation
// tasks) that are not reported to the agent as they stand, and the trace
// names of product task states.
//
// Threading: no shared state; any thread. The record is the caller's.
#pragma once

#include <cstdint>

#include "sdk/velda/results.h"

class cProfileBase;

namespace mds_helpers {

// The product's task state words named below.
constexpr uint32_t kTaskStateStopped = 0x94;
constexpr uint32_t kTaskStateCompleted = 0xA0;
// The result a cancelled "modifyinst" task completes with.
constexpr uint32_t kModifyTaskCancelledResult = static_cast<uint32_t>(velda::kErrCancelled);

// The trace name of a product task state ("RUNNING", ...), or null for a
// state without one.
const char* TaskStateName(uint32_t state);

// A "modifyinst" task that stopped: its state is not reported (traced at 400).
bool isModifyTaskHiddenState(const cProfileBase& profile);
// A "modifyinst" task that completed because it was cancelled (traced at 400).
bool isModifyTaskCancelledState(const cProfileBase& profile);

}  // namespace mds_helpers

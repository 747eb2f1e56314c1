/*
 * Classifies "modifyinst" tasks by their exact state word and, for cancellation, their last error,
 * and translates state words into names for the trace. Both predicates trace when they match, so
 * calling one is visible in the log.
 */
#include "connector/tasks/mds_helpers.h"

#include "common/records/framework_binding.h"
#include "common/records/profile_records.h"

namespace mds_helpers {
namespace {

constexpr char kModifyTaskType[] = "modifyinst";

struct StateName {
  uint32_t state;
  const char* name;
};

// Entries match as whole words, not as bit sets: 0x300031 is "RUNNING", while 0x300030 has no
// name.
const StateName kStateNames[] = {
    {0, "UNKNOWN"},
    {1, "REQUEST_RUN"},
    {2, "REQUEST_PAUSE"},
    {4, "REQUEST_STOP"},
    {0x10, "CREATED"},
    {kTaskStateStopped, "STOPPED"},
    {kTaskStateCompleted, "COMPLETED"},
    {0x100062, "PAUSED"},
    {0x300021, "STARTING"},
    {0x300031, "RUNNING"},
    {0x300052, "PAUSING"},
    {0x300071, "RESUMING"},
    {0x300084, "STOPPING"},
    {0x4000f0, "FAILED"},
    {0x700041, "RUNNING_MALFUNCTION"},
};

bool IsModifyTask(const cProfileBase& profile) { return profile.type == kModifyTaskType; }

}  // namespace

const char* TaskStateName(uint32_t state) {
  for (const StateName& entry : kStateNames)
    if (entry.state == state) return entry.name;
  return nullptr;
}

bool isModifyTaskHiddenState(const cProfileBase& profile) {
  // Just the final stopped state, 0x94, is hidden; a task still stopping, 0x300084, is not. The
  // name lookup below therefore finds "STOPPED" and cannot hand null to the trace.
  if (!IsModifyTask(profile) || profile.state != kTaskStateStopped) return false;
  Trace(g_root, 400,
        "CON\t[mdstask] [mds_helpers::isModifyTaskHiddenState] Ignore state "
        "'%s' of task '%S'",
        TaskStateName(profile.state), profile.name.c_str());
  return true;
}

bool isModifyTaskCancelledState(const cProfileBase& profile) {
  // Completion alone is not enough: a task that completed with another result is not taken as
  // cancelled.
  if (!IsModifyTask(profile) || profile.state != kTaskStateCompleted || profile.lastError != kModifyTaskCancelledResult)
    return false;
  Trace(g_root, 400,
        "CON\t[mdstask] [mds_helpers::isModifyTaskCancelledState] Task '%S' "
        "has been cancelled",
        profile.name.c_str());
  return true;
}

}  // namespace mds_helpers

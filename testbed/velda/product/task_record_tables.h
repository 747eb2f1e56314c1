// The product's field tables and descriptors of its task, policy and profile
// records, registered with the simulated framework when vdremote.dll loads.
//
// Field names the product chooses, written here once. Named fields carry the
// names the records give them, with these exceptions and choices:
// - cPolicySettings: "LockedFields", "MandatoriedFields" (blocks of 16 bytes);
// - cTaskSettings: "settings" (its holder), "enabled" (its flag);
// - cTaskSchedule: "type", "mode", "every", "minutes", "hours", "days",
//   "months", "weekDays" (28 bytes), "usetime", "firstrun", "lastrun",
//   "raiseIfSkipped", "wakeOnLan", "maxRunningTime", "delayOnAppTaskStart",
//   "extScheduleFlags"; its fields 13 and 17 have no name;
// - cTaskRunAs: "enabled", "account", "password";
// - cCfg: "enabled" (field 4), "level" (field 5), "remote" (field 6),
//   field 7 without a name, "settings", "schedule", "runas", "smode",
//   "unsupported";
// - cCfgEx: "type", "name", "children";
// - cProfileBase: "id" (field 1), "type", "name" (the key), "description"
//   (the display name), "kind", "noSchedule", "notATask", "flags",
//   "lastError", "state", field 11 without a name;
// - cProfile: "profileMask", "cfg", "statistics" (a holder of any record),
//   "statisticsText" (field 15), "creationDate", the rest without names;
// - cProfileEx: "profiles", "reports"; cProfileExList: "list";
// - cTaskReportDsc: "name", "type", "file", "number", "values";
// - cEnabledStrItem: "enabled", "value"; cTaskSleepingAppItem: "flags";
// - cTaskSleepingMode: "words" (16 bytes), "applications";
// - cTYUnsupportedField(s): "serId", "fieldName"; "fields";
// - cLocalMobileSettings: "local", "remote" (its two holders).
//
// Static data, immutable after module initialisation.
#pragma once

#include "common/records/ser_descriptor.h"

namespace velda::testbed {

// The descriptor of one of these records, or null.
const cSerDescriptor* TaskRecordDescriptor(uint32_t serid);

}  // namespace velda::testbed

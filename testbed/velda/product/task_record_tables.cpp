/*
 * Describes the task, policy and profile records to the simulated framework, field by field, and
 * registers those descriptions while the module loads. A record needs three parts: a field table,
 * a factory object, and a row in kDescriptors that joins the two. Nested records are named by
 * eSerId, not by the address of their table, so tables can refer to each other in any order, even
 * in a circle. The initialiser of kRegistered hands the rows to the framework, and
 * TaskRecordDescriptor searches the same rows, so a record without a row is missing from both.
 */
#include "testbed/velda/product/task_record_tables.h"

#include "common/records/profile_records.h"
#include "common/records/task_records.h"
#include "testbed/velda/framework/record_services.h"

namespace velda::testbed {
namespace {

// A type code for the third argument of SER_FIELD, beside the named kSerType codes. In this file
// only the schedule's minutes and hours use it.
constexpr uint32_t kU16 = 3;
// The threat record tables define the same name and value in their own unnamed namespace, so a
// change here does not reach them.
constexpr uint32_t kI32 = 0x11;
// A flag, not a type: the member points to a record instead of containing it. It can be joined
// with the vector flag, as in kProfileExListFields.
constexpr uint32_t kHolder = kSerFlagPointer;
// Goes where a nested record's serid would go, for a member that may hold records of more than one
// type. Here it is always paired with kHolder.
constexpr uint32_t kAnyRecord = kSerIdBase;

// Both members go as whole binary blocks, so the tables say nothing of the layout inside them.
const cSerFieldDesc kPolicySettingsFields[] = {
    SER_FIELD(cPolicySettings, LockedFields, kSerTypeBinary, 0, "LockedFields"),
    SER_FIELD(cPolicySettings, MandatoriedFields, kSerTypeBinary, 0, "MandatoriedFields"),
    SER_END(),
};

// The base entry stands for the fields of cPolicySettings, which are therefore not listed again.
// The holder accepts any record, since the settings differ from task to task.
const cSerFieldDesc kTaskSettingsFields[] = {
    SER_BASE(cTaskSettings, cPolicySettings),
    SER_FIELD(cTaskSettings, held, kAnyRecord, kHolder, "settings"),
    SER_FIELD(cTaskSettings, flag, kSerTypeDword, 0, "enabled"),
    SER_END(),
};

// The entries follow the positions that the unnamed fields carry: mode is 1, weekDays is 8,
// field13 is the thirteenth entry and field17 the seventeenth. An entry inserted in the middle
// would break that match. A null name leaves the field described by its type alone.
const cSerFieldDesc kTaskScheduleFields[] = {
    SER_FIELD(cTaskSchedule, mode, kSerTypeDword, 0, "mode"),
    SER_FIELD(cTaskSchedule, type, kSerTypeDword, 0, "type"),
    SER_FIELD(cTaskSchedule, every, kSerTypeDword, 0, "every"),
    SER_FIELD(cTaskSchedule, minutes, kU16, 0, "minutes"),
    SER_FIELD(cTaskSchedule, hours, kU16, 0, "hours"),
    SER_FIELD(cTaskSchedule, days, kSerTypeDword, 0, "days"),
    SER_FIELD(cTaskSchedule, months, kSerTypeDword, 0, "months"),
    SER_FIELD(cTaskSchedule, weekDays, kSerTypeBinary, 0, "weekDays"),
    SER_FIELD(cTaskSchedule, useTime, kSerTypeDword, 0, "usetime"),
    SER_FIELD(cTaskSchedule, firstRun, kSerTypeDword, 0, "firstrun"),
    SER_FIELD(cTaskSchedule, lastRun, kSerTypeDword, 0, "lastrun"),
    SER_FIELD(cTaskSchedule, raiseIfSkipped, kSerTypeDword, 0, "raiseIfSkipped"),
    SER_FIELD(cTaskSchedule, field13, kSerTypeDword, 0, nullptr),
    SER_FIELD(cTaskSchedule, wakeOnLan, kSerTypeDword, 0, "wakeOnLan"),
    SER_FIELD(cTaskSchedule, maxRunningTime, kSerTypeDword, 0, "maxRunningTime"),
    SER_FIELD(cTaskSchedule, delayOnAppTaskStart, kSerTypeDword, 0, "delayOnAppTaskStart"),
    SER_FIELD(cTaskSchedule, field17, kSerTypeDword, 0, nullptr),
    SER_FIELD(cTaskSchedule, extScheduleFlags, kSerTypeDword, 0, "extScheduleFlags"),
    SER_END(),
};

// The member keeps its positional name field1, while the name given to the framework is "enabled";
// code that looks fields up by name needs the latter.
const cSerFieldDesc kTaskRunAsFields[] = {
    SER_FIELD(cTaskRunAs, field1, kSerTypeDword, 0, "enabled"),
    SER_FIELD(cTaskRunAs, account, kSerTypeRecString, 0, "account"),
    SER_FIELD(cTaskRunAs, password, kSerTypeRecString, 0, "password"),
    SER_END(),
};

const cSerFieldDesc kEnabledStrItemFields[] = {
    SER_FIELD(cEnabledStrItem, enabled, kSerTypeDword, 0, "enabled"),
    SER_FIELD(cEnabledStrItem, value, kSerTypeRecString, 0, "value"),
    SER_END(),
};

// Numbering runs on from the base: cEnabledStrItem supplies fields 1 and 2, so the one added here
// is field3.
const cSerFieldDesc kTaskSleepingAppItemFields[] = {
    SER_BASE(cTaskSleepingAppItem, cEnabledStrItem),
    SER_FIELD(cTaskSleepingAppItem, field3, kSerTypeDword, 0, "flags"),
    SER_END(),
};

// With the vector flag, the type argument gives the type of one element, so applications is a list
// of cTaskSleepingAppItem records.
const cSerFieldDesc kTaskSleepingModeFields[] = {
    SER_BASE(cTaskSleepingMode, cPolicySettings),
    SER_FIELD(cTaskSleepingMode, words, kSerTypeBinary, 0, "words"),
    SER_FIELD(cTaskSleepingMode, applications, cTaskSleepingAppItem::eSerId, kSerFlagVector, "applications"),
    SER_END(),
};

const cSerFieldDesc kUnsupportedFieldFields[] = {
    SER_FIELD(cTYUnsupportedField, serId, kSerTypeDword, 0, "serId"),
    SER_FIELD(cTYUnsupportedField, fieldName, kSerTypeRecString, 0, "fieldName"),
    SER_END(),
};

const cSerFieldDesc kUnsupportedFieldsFields[] = {
    SER_FIELD(cTYUnsupportedFields, fields, cTYUnsupportedField::eSerId, kSerFlagVector, "fields"),
    SER_END(),
};

// Positions count the base's fields too: cPolicySettings has two, contentMask is the third, and so
// the next is field4. The settings member is a pointer to a record, while schedule, runAs,
// sleepingMode and unsupportedFields have no pointer flag and lie inside cCfg itself.
const cSerFieldDesc kCfgFields[] = {
    SER_BASE(cCfg, cPolicySettings),
    SER_FIELD(cCfg, contentMask, kSerTypeDword, 0, "contentMask"),
    SER_FIELD(cCfg, field4, kSerTypeDword, 0, "enabled"),
    SER_FIELD(cCfg, field5, kSerTypeDword, 0, "level"),
    SER_FIELD(cCfg, field6, kSerTypeDword, 0, "remote"),
    SER_FIELD(cCfg, field7, kSerTypeDword, 0, nullptr),
    SER_FIELD(cCfg, settings, cTaskSettings::eSerId, kHolder, "settings"),
    SER_FIELD(cCfg, schedule, cTaskSchedule::eSerId, 0, "schedule"),
    SER_FIELD(cCfg, runAs, cTaskRunAs::eSerId, 0, "runas"),
    SER_FIELD(cCfg, sleepingMode, cTaskSleepingMode::eSerId, 0, "smode"),
    SER_FIELD(cCfg, unsupportedFields, cTYUnsupportedFields::eSerId, 0, "unsupported"),
    SER_END(),
};

// The record nests in itself: children is a vector of cCfgEx, which gives a tree of settings. The
// key flag on name marks the field that identifies a node.
const cSerFieldDesc kCfgExFields[] = {
    SER_BASE(cCfgEx, cCfg),
    SER_FIELD(cCfgEx, type, kSerTypeRecString, 0, "type"),
    SER_FIELD(cCfgEx, name, kSerTypeRecString, kSerFlagKey, "name"),
    SER_FIELD(cCfgEx, children, cCfgEx::eSerId, kSerFlagVector, "children"),
    SER_END(),
};

// The key flag is set on name and not on the id. The member displayName is published as
// "description", so the two names must not be mixed up in lookups.
const cSerFieldDesc kProfileBaseFields[] = {
    SER_FIELD(cProfileBase, field1, kI32, 0, "id"),
    SER_FIELD(cProfileBase, type, kSerTypeRecString, 0, "type"),
    SER_FIELD(cProfileBase, name, kSerTypeRecString, kSerFlagKey, "name"),
    SER_FIELD(cProfileBase, displayName, kSerTypeRecString, 0, "description"),
    SER_FIELD(cProfileBase, kind, kI32, 0, "kind"),
    SER_FIELD(cProfileBase, noSchedule, kSerTypeDword, 0, "noSchedule"),
    SER_FIELD(cProfileBase, notATask, kSerTypeDword, 0, "notATask"),
    SER_FIELD(cProfileBase, flags, kSerTypeDword, 0, "flags"),
    SER_FIELD(cProfileBase, lastError, kSerTypeDword, 0, "lastError"),
    SER_FIELD(cProfileBase, state, kSerTypeDword, 0, "state"),
    SER_FIELD(cProfileBase, field11, kSerTypeDword, 0, nullptr),
    SER_END(),
};

// The base supplies eleven fields, which makes profileMask the twelfth, statistics the fourteenth
// and field15 the fifteenth. The cfg member lies inside the profile, while statistics is a pointer
// to a record of any type.
const cSerFieldDesc kProfileFields[] = {
    SER_BASE(cProfile, cProfileBase),
    SER_FIELD(cProfile, profileMask, kSerTypeDword, 0, "profileMask"),
    SER_FIELD(cProfile, cfg, cCfg::eSerId, 0, "cfg"),
    SER_FIELD(cProfile, statistics, kAnyRecord, kHolder, "statistics"),
    SER_FIELD(cProfile, field15, kSerTypeRecString, 0, "statisticsText"),
    SER_FIELD(cProfile, field16, kSerTypeDword, 0, nullptr),
    SER_FIELD(cProfile, field17, kSerTypeDword, 0, nullptr),
    SER_FIELD(cProfile, field18, kSerTypeDword, 0, nullptr),
    SER_FIELD(cProfile, field19, kSerTypeDword, 0, nullptr),
    SER_FIELD(cProfile, creationDate, kSerTypeDword, 0, "creationDate"),
    SER_FIELD(cProfile, field21, kSerTypeDword, 0, nullptr),
    SER_FIELD(cProfile, field22, kSerTypeDword, 0, nullptr),
    SER_FIELD(cProfile, field23, kSerTypeRecString, 0, nullptr),
    SER_END(),
};

// Both flags together describe a vector of pointers, each to a cProfileEx. This list and
// cProfileEx contain each other, and the pointers are what end the circle in memory.
const cSerFieldDesc kProfileExListFields[] = {
    SER_FIELD(cProfileExList, list, cProfileEx::eSerId, kHolder | kSerFlagVector, "list"),
    SER_END(),
};

// The profiles member closes the loop with cProfileExList, so a profile can have further profiles
// below it to any depth. The reports are stored as plain elements, without the pointer flag.
const cSerFieldDesc kProfileExFields[] = {
    SER_BASE(cProfileEx, cProfile),
    SER_FIELD(cProfileEx, profiles, cProfileExList::eSerId, 0, "profiles"),
    SER_FIELD(cProfileEx, reports, cTaskReportDsc::eSerId, kSerFlagVector, "reports"),
    SER_END(),
};

// The three texts are published as "name", "type" and "file", in that order. The last entry shows
// the vector flag on a plain type: values is a list of words, not of records.
const cSerFieldDesc kTaskReportDscFields[] = {
    SER_FIELD(cTaskReportDsc, text1, kSerTypeRecString, 0, "name"),
    SER_FIELD(cTaskReportDsc, text2, kSerTypeRecString, 0, "type"),
    SER_FIELD(cTaskReportDsc, text3, kSerTypeRecString, 0, "file"),
    SER_FIELD(cTaskReportDsc, number, kI32, 0, "number"),
    SER_FIELD(cTaskReportDsc, values, kSerTypeDword, kSerFlagVector, "values"),
    SER_END(),
};

// Adds two holders to the one inherited from cTaskSettings, so such a record can point to three
// others: "settings", "local" and "remote".
const cSerFieldDesc kLocalMobileSettingsFields[] = {
    SER_BASE(cLocalMobileSettings, cTaskSettings),
    SER_FIELD(cLocalMobileSettings, held1, kAnyRecord, kHolder, "local"),
    SER_FIELD(cLocalMobileSettings, held2, kAnyRecord, kHolder, "remote"),
    SER_END(),
};

// One factory object per record type. They have static storage because the descriptors refer to
// them for as long as the module is loaded.
tSerObjFactory<cPolicySettings> g_policySettingsFactory;
tSerObjFactory<cTaskSettings> g_taskSettingsFactory;
tSerObjFactory<cTaskSchedule> g_taskScheduleFactory;
tSerObjFactory<cTaskRunAs> g_taskRunAsFactory;
tSerObjFactory<cEnabledStrItem> g_enabledStrItemFactory;
tSerObjFactory<cTaskSleepingAppItem> g_taskSleepingAppItemFactory;
tSerObjFactory<cTaskSleepingMode> g_taskSleepingModeFactory;
tSerObjFactory<cTYUnsupportedField> g_unsupportedFieldFactory;
tSerObjFactory<cTYUnsupportedFields> g_unsupportedFieldsFactory;
tSerObjFactory<cCfg> g_cfgFactory;
tSerObjFactory<cCfgEx> g_cfgExFactory;
tSerObjFactory<cProfileBase> g_profileBaseFactory;
tSerObjFactory<cProfile> g_profileFactory;
tSerObjFactory<cProfileExList> g_profileExListFactory;
tSerObjFactory<cProfileEx> g_profileExFactory;
tSerObjFactory<cTaskReportDsc> g_taskReportDscFactory;
tSerObjFactory<cLocalMobileSettings> g_localMobileSettingsFactory;

// Each row must pair a record with its own table and its own factory. The three names are typed
// separately, so check all of them when a row is copied.
const cSerDescriptor kDescriptors[] = {
    SER_DESCRIPTOR(cPolicySettings, kPolicySettingsFields, g_policySettingsFactory),
    SER_DESCRIPTOR(cTaskSettings, kTaskSettingsFields, g_taskSettingsFactory),
    SER_DESCRIPTOR(cTaskSchedule, kTaskScheduleFields, g_taskScheduleFactory),
    SER_DESCRIPTOR(cTaskRunAs, kTaskRunAsFields, g_taskRunAsFactory),
    SER_DESCRIPTOR(cEnabledStrItem, kEnabledStrItemFields, g_enabledStrItemFactory),
    SER_DESCRIPTOR(cTaskSleepingAppItem, kTaskSleepingAppItemFields, g_taskSleepingAppItemFactory),
    SER_DESCRIPTOR(cTaskSleepingMode, kTaskSleepingModeFields, g_taskSleepingModeFactory),
    SER_DESCRIPTOR(cTYUnsupportedField, kUnsupportedFieldFields, g_unsupportedFieldFactory),
    SER_DESCRIPTOR(cTYUnsupportedFields, kUnsupportedFieldsFields, g_unsupportedFieldsFactory),
    SER_DESCRIPTOR(cCfg, kCfgFields, g_cfgFactory),
    SER_DESCRIPTOR(cCfgEx, kCfgExFields, g_cfgExFactory),
    SER_DESCRIPTOR(cProfileBase, kProfileBaseFields, g_profileBaseFactory),
    SER_DESCRIPTOR(cProfile, kProfileFields, g_profileFactory),
    SER_DESCRIPTOR(cProfileExList, kProfileExListFields, g_profileExListFactory),
    SER_DESCRIPTOR(cProfileEx, kProfileExFields, g_profileExFactory),
    SER_DESCRIPTOR(cTaskReportDsc, kTaskReportDscFields, g_taskReportDscFactory),
    SER_DESCRIPTOR(cLocalMobileSettings, kLocalMobileSettingsFields, g_localMobileSettingsFactory),
};

// Defined for the side effect of its initialiser, which runs at load without any call. It has to
// stay below the tables, factories and rows, because objects in one source file are initialised in
// order of definition.
const bool kRegistered = RegisterProductDescriptors(kDescriptors);

}  // namespace

// Knows only the rows of this file; the serid of a threat or updater record gives null.
const cSerDescriptor* TaskRecordDescriptor(uint32_t serid) {
  for (const cSerDescriptor& descriptor : kDescriptors) {
    // Points into the static table, so the caller must not free it and may keep it while the
    // module is loaded.
    if (descriptor.serid == serid) return &descriptor;
  }
  return nullptr;
}

}  // namespace velda::testbed

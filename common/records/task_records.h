// The product's task and policy records: the policy base of every settings
// record (cPolicySettings) and the task-settings part (cTaskSettings), a
// task's schedule, account and sleeping mode, the list of fields the
// management side does not support, a profile's report descriptor and the
// updater task's local settings. Fields are in the product's order and
// widths; fields the connector does not use by itself are carried under
// positional names. The product's descriptors name them at run time.
//
// Records are plain values owned by one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/ser_obj.h"
#include "common/records/serializable.h"

class cPolicySettings : public cSerializable {
  SER_RECORD(cPolicySettings, 0x600, cSerializable);
  // The field's bit in a mask: its ordinal k over the record's own serid, in
  // word (k / 32) mod 4, bit k mod 32, so ordinals repeat every 128 fields.
  // A name the record's descriptors do not hold has no bit: it reads false
  // and setting it changes nothing.
  bool IsFieldLocked(const char* name) const;
  void SetFieldLocked(const char* name, bool on);
  bool IsFieldMandatory(const char* name) const;
  void SetFieldMandatory(const char* name, bool on);

  uint32_t LockedFields[4] = {};       // one bit per field index
  uint32_t MandatoriedFields[4] = {};  // one bit per field index
};
SER_SIZE(cPolicySettings, 40);

// The part every task's settings record starts with; no record is of this
// type alone.
class cTaskSettings : public cPolicySettings {
  SER_RECORD(cTaskSettings, 0x200, cPolicySettings, cPolicySettings);
  cSerObj<> held;     // a record held by the task settings
  uint32_t flag = 1;
};
SER_SIZE(cTaskSettings, 48);

class cTaskSchedule : public cSerializable {
  SER_RECORD(cTaskSchedule, 0xE2B80200, cSerializable);
  uint32_t mode = 0;
  uint32_t type = 2;
  uint32_t every = 0;
  uint16_t minutes = 1;
  uint16_t hours = 1;
  uint32_t days = 1;
  uint32_t months = 1;
  uint32_t weekDays[7] = {};
  uint32_t useTime = 1;
  uint32_t firstRun = 0;  // seconds since 1970
  uint32_t lastRun = 0;
  uint32_t raiseIfSkipped = 0;
  uint32_t field13 = 0;
  uint32_t wakeOnLan = 0;
  uint32_t maxRunningTime = 0;
  uint32_t delayOnAppTaskStart = 0;
  uint32_t field17 = 0;
  uint32_t extScheduleFlags = 0;
};
SER_SIZE(cTaskSchedule, 100);

class cTaskRunAs : public cSerializable {
  SER_RECORD(cTaskRunAs, 0x161400, cSerializable);
  uint32_t field1 = 0;
  cRecString account;
  cRecString password;
};
SER_SIZE(cTaskRunAs, 36);

class cEnabledStrItem : public cSerializable {
  SER_RECORD(cEnabledStrItem, 0x300, cSerializable);
  cEnabledStrItem() = default;
  SER_VECTOR_ELEMENT(cEnabledStrItem);

  uint32_t enabled = 0;
  cRecString value;
};
SER_SIZE(cEnabledStrItem, 24);

class cTaskSleepingAppItem : public cEnabledStrItem {
  SER_RECORD(cTaskSleepingAppItem, 0x161A00, cEnabledStrItem, cEnabledStrItem);
  uint32_t field3 = 0;
};
SER_SIZE(cTaskSleepingAppItem, 28);

class cTaskSleepingMode : public cPolicySettings {
  SER_RECORD(cTaskSleepingMode, 0x161700, cPolicySettings, cPolicySettings);
  uint32_t words[4] = {};
  cVector<cTaskSleepingAppItem> applications;
};
SER_SIZE(cTaskSleepingMode, 68);

class cTYUnsupportedField : public cSerializable {
  SER_RECORD(cTYUnsupportedField, 0x161800, cSerializable);
  uint32_t serId = 0;  // of the record that owns the field
  cRecString fieldName;
};
SER_SIZE(cTYUnsupportedField, 24);

class cTYUnsupportedFields : public cSerializable {
  SER_RECORD(cTYUnsupportedFields, 0x161900, cSerializable);
  // True when the list holds the field name (whole text) for that serid.
  static bool Contains(const cTYUnsupportedFields* list, uint32_t serId, const cRecString& name);
  // Appends {serId, a copy of name} unless the list holds it already.
  static void AddIfMissing(cTYUnsupportedFields* list, uint32_t serId, const cRecString& name);
  // An empty element appended (growing to 2n + 2 when full), or null.
  static cTYUnsupportedField* AppendDefault(cVector<cTYUnsupportedField>& fields);

  cVector<cTYUnsupportedField> fields;
};
SER_SIZE(cTYUnsupportedFields, 20);

class cTaskReportDsc : public cSerializable {
  SER_RECORD(cTaskReportDsc, 0x160600, cSerializable);
  cTaskReportDsc() = default;
  cTaskReportDsc(const cTaskReportDsc&) = default;
  // Takes the strings and the values; the source is left empty.
  cTaskReportDsc(cTaskReportDsc&&) noexcept = default;
  cTaskReportDsc& operator=(const cTaskReportDsc&) = default;
  ~cTaskReportDsc() { cTaskReportDsc::Clear(); }
  // The first two strings emptied (the third kept), the number -1, the
  // values freed.
  void Clear() override;

  cRecString text1;
  cRecString text2;
  cRecString text3;
  int32_t number = -1;
  cVector<unsigned int> values;
};
SER_SIZE(cTaskReportDsc, 60);
static_assert(std::is_nothrow_move_constructible_v<cTaskReportDsc>, "report descriptors move in their vector");

// Assigned from another type by the cTaskSettings rule, whether exact-only
// was asked or not.
class cLocalMobileSettings : public cTaskSettings {
  SER_RECORD_THEN_BASE(cLocalMobileSettings, 0xB00, cTaskSettings);
  cSerObj<> held1;
  cSerObj<> held2;
};
SER_SIZE(cLocalMobileSettings, 56);

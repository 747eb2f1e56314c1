#include "connector/tasks/task_schedule_conversion.h"

#include <wchar.h>

#include <ctime>
#include <limits>
#include <memory>

#include "common/clock.h"
#include "common/params_helpers.h"
#include "common/records/framework_binding.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "common/time_conversions.h"

namespace qvr::tasks {
namespace {

constexpr const char* kWriteLabel = "CTaskSettingsSynchronizerImpl::MxcShedule2VeldaShedule.";
constexpr int32_t kOffsetLimit = 172800;  // first execution times below it are offsets from a local midnight

// The agent's schedule subtypes.
enum : long {
  kSubtypeHours = 1,
  kSubtypeDays = 2,
  kSubtypeDaysInSeconds = 8,
  kSubtypeWeekly = 0x10,
  kSubtypeMonthly = 0x20,
  kSubtypeOnce = 0x40,
  kSubtypeType6Written = 0x80,
  kSubtypeNoTime = 0x100,
  kSubtypeMinutes = 0x400,
  kSubtypeType7 = 0x800,
  kSubtypeType6 = 0x1000,
};

// The product's schedule types.
enum : uint32_t {
  kTypeMinutes = 0,
  kTypeHours = 1,
  kTypeDays = 2,
  kTypeWeekly = 3,
  kTypeOnce = 4,
  kTypeMonthly = 5,
  kTypeSix = 6,
  kTypeSeven = 7,
};

constexpr uint32_t kExtFlagAgentBit = 0x1;
constexpr uint32_t kExtFlagSubtypeEx = 0x80;

bool IsUpdater(const wchar_t* taskType) { return taskType != nullptr && _wcsicmp(taskType, L"updater") == 0; }

// The integer value of that name, when present and an integer.
bool ReadInt(ZQPAR::Params* params, const wchar_t* name, long* value) {
  if (params == nullptr) return false;
  SdkPtr<ZQPAR::Value> found;
  found.Attach(params_helpers::GetValueOfType(params, name, ZQPAR::INT_T));
  if (found.get() == nullptr) return false;
  *value = static_cast<ZQPAR::IntValue*>(found.get())->GetValue();
  return true;
}

void WriteInt(ZQPAR::Params* params, const wchar_t* name, long value) {
  if (params == nullptr) return;
  SdkPtr<ZQPAR::IntValue> created;
  ZQPAR::IntValue* raw = nullptr;
  ZQPAR::CreateValue(value, &raw);
  created.Attach(raw);
  params->SetValue(name, created.get());
}

// "ZQPRTS_START_CONDITION_TYPE" inside the sub-Params "ZQPRTS_START_CONDITION", or 0.
long StartConditionType(ZQPAR::Params* taskParams) {
  if (taskParams == nullptr) return 0;
  SdkPtr<ZQPAR::Value> condition;
  condition.Attach(params_helpers::GetValueOfType(taskParams, L"ZQPRTS_START_CONDITION", ZQPAR::PARAMS_T));
  if (condition.get() == nullptr) return 0;
  long type = 0;
  ReadInt(static_cast<ZQPAR::ParamsValue*>(condition.get())->GetValue(), L"ZQPRTS_START_CONDITION_TYPE", &type);
  return type;
}

// Remainder that stays in [0, divisor) for negative values too, so a stored
// time before 1970 still gives a time of day.
int32_t FloorMod(int32_t value, int32_t divisor) {
  const int32_t r = value % divisor;
  return r < 0 ? r + divisor : r;
}

int32_t FloorDiv(int32_t value, int32_t divisor) { return (value - FloorMod(value, divisor)) / divisor; }

bool LocalFields(int32_t time, std::tm* out) {
  const std::time_t t = time;
  const std::tm* fields = std::localtime(&t);
  if (fields == nullptr) return false;
  *out = *fields;
  return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The local wall clock of a real time, encoded as if it were UTC; false when
// the run-time cannot break the time down (before 1970, past its range).
bool LocalEncoding(int64_t real, int64_t* stored) {
  const std::time_t t = static_cast<std::time_t>(real);
  if (static_cast<int64_t>(t) != real) return false;
  const std::tm* f = std::localtime(&t);
  if (f == nullptr) return false;
  *stored = DaysFromCivil(int64_t{f->tm_year} + 1900, f->tm_mon + 1, f->tm_mday) * 86400 + f->tm_hour * 3600 +
            f->tm_min * 60 + f->tm_sec;
  return true;
}

// Seconds by which local time is ahead of UTC at a real time.
bool LocalOffset(int64_t real, int64_t* offset) {
  int64_t stored = 0;
  if (!LocalEncoding(real, &stored)) return false;
  *offset = stored - real;
  return true;
}

int64_t FloorDiv64(int64_t value, int64_t divisor) {
  const int64_t q = value / divisor;
  return value % divisor < 0 ? q - 1 : q;
}

// The stored midnight of the day a stored time falls on.
int64_t StoredLocalMidnight(int64_t stored) { return FloorDiv64(stored, 86400) * 86400; }

int32_t NowSeconds() {
  FILETIME now{};
  GetClock().SystemTimeAsFileTime(&now);
  return FileTimeToUnixTime((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// A stored value as the record's unsigned 32-bit field holds it, saturated
// at both ends of the field's range.
uint32_t ToStoredField(int64_t stored) {
  if (stored < 0) return 0;
  if (stored > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(stored);
}

// A period narrowed into a 16-bit field; a value that does not fit is traced
// and stored as the run-time truncates it, as the product always has.
uint16_t NarrowPeriod(long value, const char* field) {
  if (value < 0 || value > 0xFFFF)
    Trace(g_root, 300, "CON\t%s %s %ld does not fit a 16-bit field, stored as %u", kWriteLabel, field, value,
          static_cast<unsigned>(static_cast<uint16_t>(value)));
  return static_cast<uint16_t>(value);
}

}  // namespace

int32_t StoredTimeToRealTime(int64_t stored) {
  // The offsets in force two days either side: no zone changes its offset
  // twice within four days, so they are the offsets before and after any
  // change near the stored time.
  int64_t before = 0;
  int64_t after = 0;
  const bool hasBefore = LocalOffset(stored - 2 * 86400, &before);
  const bool hasAfter = LocalOffset(stored + 2 * 86400, &after);
  if (!hasBefore && !hasAfter) return qvr::time::SaturateToInt32(stored);
  if (!hasBefore) before = after;
  if (!hasAfter) after = before;
  const int64_t early = stored - before;
  const int64_t late = stored - after;
  int64_t check = 0;
  const bool earlyFits = LocalEncoding(early, &check) && check == stored;
  const bool lateFits = LocalEncoding(late, &check) && check == stored;
  // A wall clock that occurs twice (the hour an autumn day repeats) is its
  // first occurrence; one that never occurs (the hour a spring day skips) is
  // read with the offset before the change, which puts it later by the gap.
  int64_t real = early;
  if (earlyFits && lateFits)
    real = early < late ? early : late;
  else if (lateFits)
    real = late;
  return qvr::time::SaturateToInt32(real);
}

int64_t RealTimeToStoredTime(int32_t real) {
  int64_t stored = 0;
  if (!LocalEncoding(real, &stored)) return real;
  return stored;
}

}  // namespace qvr::tasks

using namespace qvr::tasks;

void TraceScheduleTime(const char* label, int32_t time, uint32_t level) {
  std::tm fields{};
  LocalFields(time, &fields);
  Trace(g_root, level, "CON\t%s Time: year - %d, mon - %d, day - %d, hour - %d, min - %d, sec - %d", label,
        fields.tm_year, fields.tm_mon, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
}

void DumpTaskSchedule(const wchar_t* label, const cTaskSchedule& s) {
  Trace(g_root, 500,
        "CON\t%S TaskSchedule: type=%d mode=%d every=%d usetime=%d raiseIfSkipped=%d extScheduleFlags=%d "
        "period(M:d:h:m)=%d:%d:%d:%d ",
        label, s.type, s.mode, s.every, s.useTime, s.raiseIfSkipped, s.extScheduleFlags, s.months, s.days,
        static_cast<int>(s.hours), static_cast<int>(s.minutes));
  TraceScheduleTime("firstrun", static_cast<int32_t>(s.firstRun), 500);
  TraceScheduleTime("lastrun", static_cast<int32_t>(s.lastRun), 500);
}

void VeldaShedule2MxcShedule(ZQPAR::Params* taskParams, ZQPAR::Params* taskInfoParams, const cTaskSchedule& s,
                             ZQSCH::Task** out, const wchar_t* taskType) {
  std::unique_ptr<ZQSCH::Task> task(ZQSCH_CreateTask());
  const int32_t firstRun = static_cast<int32_t>(s.firstRun);
  // The field is unsigned: a stored time past 2038 reaches the agent as its
  // last second, never as a time in 1901.
  const long start = s.useTime != 0 ? StoredTimeToRealTime(int64_t{s.firstRun}) : 0;
  const long h = FloorMod(FloorDiv(firstRun, 3600), 24);
  const long m = FloorMod(FloorDiv(firstRun, 60), 60);
  const long sec = FloorMod(firstRun, 60);

  long subtype = kSubtypeNoTime;
  std::unique_ptr<ZQSCH::Schedule> schedule;
  if (s.mode == 0 || (s.mode == 2 && IsUpdater(taskType)) || s.type > kTypeSeven) {
    schedule.reset(ZQSCH_CreateEmptySchedule());
  } else {
    switch (s.type) {
      case kTypeMinutes:
      case kTypeHours: {
        schedule.reset(ZQSCH_CreateSecondsSchedule());
        schedule->SetFirstExecutionTime(start, 0);
        const long period = s.type == kTypeMinutes ? long{s.minutes} * 60 : long{s.hours} * 3600;
        subtype = s.type == kTypeMinutes ? kSubtypeMinutes : kSubtypeHours;
        if (period != 0) schedule->SetPeriod(period);
        break;
      }
      case kTypeDays:
        schedule.reset(ZQSCH_CreateEverydaySchedule());
        schedule->SetExecutionTime(0, h, m, sec);
        subtype = kSubtypeDays;
        if (s.days != 0) schedule->SetPeriod(static_cast<long>(s.days));
        break;
      case kTypeWeekly: {
        uint32_t first = 0;
        while (first < 7 && s.weekDays[first] == 0) ++first;
        schedule.reset(ZQSCH_CreateEveryWeekSchedule());
        schedule->SetExecutionTime(static_cast<long>((first + 8) % 7), h, m, sec);
        schedule->SetPeriod(1);
        subtype = kSubtypeWeekly;
        break;
      }
      case kTypeOnce:
        schedule.reset(ZQSCH_CreateSecondsSchedule());
        schedule->SetFirstExecutionTime(start, 0);
        task->SetRunOnce(1);
        subtype = kSubtypeOnce;
        break;
      case kTypeMonthly:
        schedule.reset(ZQSCH_CreateEveryMonthSchedule());
        schedule->SetExecutionTime(static_cast<long>(s.days), h, m, sec);
        subtype = kSubtypeMonthly;
        break;
      case kTypeSix:
        schedule.reset(ZQSCH_CreateEmptySchedule());
        subtype = kSubtypeType6;
        break;
      default:  // kTypeSeven
        schedule.reset(ZQSCH_CreateEmptySchedule());
        subtype = kSubtypeType7;
        break;
    }
  }
  schedule->SetRaiseIfSkipped(s.raiseIfSkipped != 0);
  if (s.field13 != 0) task->SetStartDelta(static_cast<long>(s.field13 * 1000));
  task->SetSchedule(schedule.get());

  if (s.wakeOnLan != 0) WriteInt(taskInfoParams, L"zqprts-WakeOnLAN", static_cast<long>(s.wakeOnLan));
  if (s.maxRunningTime != 0)
    WriteInt(taskInfoParams, L"zqprts-TaskMaxRunningTime", static_cast<long>(s.maxRunningTime));
  if (s.delayOnAppTaskStart != 0)
    WriteInt(taskParams, L"zqprts-DelayOnAppTaskStart", static_cast<long>(s.delayOnAppTaskStart));
  WriteInt(taskInfoParams, L"zqprts-TaskScheduleSubtype", subtype);
  WriteInt(taskParams, L"PRTS_TASK_EXT_SHEDULE_FLAGS", static_cast<long>(s.extScheduleFlags & kExtFlagAgentBit));
  // Handed over only once everything is in place: an SDK error on the way
  // leaves the caller's out-value as it was.
  if (out != nullptr) *out = task.release();
}

void MxcShedule2VeldaShedule(ZQPAR::Params* taskParams, ZQPAR::Params* taskInfoParams, ZQSCH::Task* task,
                             const wchar_t* taskType, cTaskSchedule& s) {
  DumpTaskSchedule(L"CTaskSettingsSynchronizerImpl::MxcShedule2VeldaShedule. cTaskSchedule before change:", s);
  if (task == nullptr) {
    Trace(g_root, 300, "CON\t%s The agent gave no task; the schedule is left as it was.", kWriteLabel);
    return;
  }
  long subtype = 0;
  ReadInt(taskInfoParams, L"zqprts-TaskScheduleSubtype", &subtype);

  long extFlags = 0;
  if (ReadInt(taskParams, L"PRTS_TASK_EXT_SHEDULE_FLAGS", &extFlags) && (extFlags & 1) != 0)
    s.extScheduleFlags |= kExtFlagAgentBit;
  else
    s.extScheduleFlags &= ~kExtFlagAgentBit;

  long value = 0;
  if (ReadInt(taskParams, L"zqprts-DelayOnAppTaskStart", &value)) s.delayOnAppTaskStart = static_cast<uint32_t>(value);
  if (ReadInt(taskInfoParams, L"zqprts-WakeOnLAN", &value)) s.wakeOnLan = static_cast<uint32_t>(value);
  if (ReadInt(taskInfoParams, L"zqprts-TaskMaxRunningTime", &value)) s.maxRunningTime = static_cast<uint32_t>(value);
  const long conditionType = StartConditionType(taskParams);

  s.field13 = static_cast<uint32_t>(task->GetStartDelta()) / 1000;

  ZQSCH::Schedule* schedule = task->GetSchedule();
  long period = 0;
  if (!schedule->GetPeriod(&period)) period = 0;
  Trace(g_root, 500,
        "CON\tCTaskSettingsSynchronizerImpl::MxcShedule2VeldaShedule. ScheduleType - %d, VdShdl.m_nStartDelay - %d, "
        "VdShdl.m_nPrepareStartDelta - %d, VdShdl.m_nWorkingTimeout - %d, nStartConditionType - %d, "
        "VdShdl.m_nStartDelta - %d, nPeriod - %d",
        subtype, s.delayOnAppTaskStart, s.wakeOnLan, s.maxRunningTime, conditionType, s.field13, period);

  const bool raise = schedule->GetRaiseIfSkipped();
  long seconds = 0;
  long milliseconds = 0;
  schedule->GetFirstExecutionTime(&seconds, &milliseconds);
  int32_t t = static_cast<int32_t>(seconds);
  TraceScheduleTime("CTaskSettingsSynchronizerImpl::MxcShedule2VeldaShedule. GetFirstExecutionTime():", t, 500);

  s.mode = 1;
  s.raiseIfSkipped = raise ? 1 : 0;
  bool timeSet = false;
  long day = 0, hour = 0, minute = 0, second = 0;
  // In 64 bits: the agent's fields are not range-checked, and the sum must not overflow.
  auto timeOfDay = [&] { return static_cast<int32_t>(int64_t{hour} * 3600 + int64_t{minute} * 60 + int64_t{second}); };
  switch (subtype) {
    case kSubtypeHours:
      s.type = kTypeHours;
      s.hours = NarrowPeriod((period / 60) / 60, "hours");
      break;
    case kSubtypeDays:
      s.type = kTypeDays;
      s.days = period != 0 ? static_cast<uint32_t>(period) : 1;
      if (schedule->GetType() == ZQSCH::SCHEDULE_EVERYDAY) {
        schedule->GetExecutionTime(&day, &hour, &minute, &second);
        t = timeOfDay();
        TraceScheduleTime("CTaskSettingsSynchronizerImpl::MxcShedule2VeldaShedule. GetExecutionTime():", t, 500);
        timeSet = true;
      }
      break;
    case kSubtypeDaysInSeconds: {
      s.type = kTypeDays;
      const long days = ((period / 60) / 60) / 24;
      s.days = days != 0 ? static_cast<uint32_t>(days) : 1;
      break;
    }
    case kSubtypeWeekly:
      s.days = 1;
      s.type = kTypeWeekly;
      if (schedule->GetType() == ZQSCH::SCHEDULE_EVERYWEEK) {
        schedule->GetExecutionTime(&day, &hour, &minute, &second);
        for (uint32_t& flag : s.weekDays) flag = 0;
        // A day outside 0 to 6 still lands on one of the seven flags.
        s.weekDays[FloorMod(static_cast<int32_t>(day % 7) + 6, 7)] = 1;
        t = timeOfDay();
        timeSet = true;
      }
      break;
    case kSubtypeMonthly:
      s.months = static_cast<uint32_t>(period);
      s.type = kTypeMonthly;
      if (schedule->GetType() == ZQSCH::SCHEDULE_EVERYMONTH) {
        schedule->GetExecutionTime(&day, &hour, &minute, &second);
        s.days = static_cast<uint32_t>(day);
        t = timeOfDay();
        timeSet = true;
      }
      break;
    case kSubtypeOnce:
      s.type = kTypeOnce;
      break;
    case kSubtypeType6Written:
    case kSubtypeType6:
      s.type = kTypeSix;
      break;
    case kSubtypeNoTime: {
      if (conditionType == 1 && IsUpdater(taskType)) {
        Trace(g_root, 400,
              "CON\tSchedule mode has been changed to AUTO for group update task with condition TSC_AV_DB_UPDATED");
        s.mode = 2;
      } else {
        s.mode = 0;
      }
      long subtypeEx = 0;
      if (ReadInt(taskInfoParams, L"zqprts-TaskScheduleSubtypeEx", &subtypeEx) && subtypeEx != 0)
        s.extScheduleFlags |= kExtFlagSubtypeEx;
      break;
    }
    case kSubtypeMinutes:
      s.type = kTypeMinutes;
      s.minutes = NarrowPeriod(period / 60, "minutes");
      break;
    case kSubtypeType7:
      s.type = kTypeSeven;
      break;
    default:
      break;
  }
  s.useTime = timeSet || t != 0 ? 1 : 0;

  if (t < kOffsetLimit) {
    // An offset from a local midnight, added to the stored midnight itself:
    // a time of day never passes through a real time, which the hour a
    // spring day skips does not have.
    const int32_t now = NowSeconds();
    TraceScheduleTime("CTaskSettingsSynchronizerImpl::MxcShedule2VeldaShedule. now:", now, 500);
    const int64_t midnight = subtype == kSubtypeDays && s.firstRun != 0
                                 ? StoredLocalMidnight(static_cast<int32_t>(s.firstRun))
                                 : StoredLocalMidnight(RealTimeToStoredTime(now));
    const int64_t stored = midnight + t;
    TraceScheduleTime(
        "CTaskSettingsSynchronizerImpl::MxcShedule2VeldaShedule. nextRunTime:", StoredTimeToRealTime(stored), 500);
    s.firstRun = ToStoredField(stored);
  } else {
    s.firstRun = ToStoredField(RealTimeToStoredTime(t));
  }
  TraceScheduleTime("CTaskSettingsSynchronizerImpl::MxcShedule2VeldaShedule. VdShdl.m_nFirstRunTime:",
                    static_cast<int32_t>(s.firstRun), 500);
  DumpTaskSchedule(L"CTaskSettingsSynchronizerImpl::MxcShedule2VeldaShedule. cTaskSchedule after change:", s);
}

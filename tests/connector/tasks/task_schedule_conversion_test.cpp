// The schedule conversion both ways: every product type read into the
// agent's task, every subtype written back, round trips, the first-run
// encoding with "now" from the stepped clock, the trace texts, and agent
// input that is missing, mistyped or of the wrong kind.
//
// Expectations on stored first runs are written in the zone-free form the
// product uses (time of day = stored mod 86400), so they hold in whatever
// zone the process runs.
#include "connector/tasks/task_schedule_conversion.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "testbed/agent_sdk/control.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/test_env.h"

namespace qvr::test {
namespace {

using qvr::tasks::RealTimeToStoredTime;
using qvr::tasks::StoredTimeToRealTime;

// 9 * 3600 + 30 * 60 + 15 is 34215, the value that a first run's stored time modulo 86400 must
// give in the tests built on kStoredFirstRun. The nonzero seconds show whether a conversion drops
// them.
constexpr int32_t kTimeOfDay = 9 * 3600 + 30 * 60 + 15;       // 09:30:15
constexpr int32_t kStoredDay = 20000 * 86400;                 // 2024-10-04, stored
constexpr int32_t kStoredFirstRun = kStoredDay + kTimeOfDay;  // that day at 09:30:15 local
// In 100 ns ticks since 1601. Taking off 116444736000000000 and dividing by 10000000 gives
// 1745526400 seconds since 1970, which is 20:26:40 UTC. Zones far enough east are already on the
// next local date, so tests get "today" through RealTimeToStoredTime(NowSeconds()) and not from a
// fixed day number.
constexpr int64_t kNowFileTime = 133900000000000000LL;        // 2025-04-24 somewhere in the day

Ref<ZQPAR::Params> NewParams() {
  Ref<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.out());
  return params;
}

void SetInt(ZQPAR::Params* params, const wchar_t* name, long value) {
  Ref<ZQPAR::IntValue> v;
  ZQPAR::CreateValue(value, v.out());
  params->SetValue(name, v.get());
}

void SetText(ZQPAR::Params* params, const wchar_t* name, const wchar_t* text) {
  Ref<ZQPAR::StringValue> v;
  ZQPAR::CreateValue(text, v.out());
  params->SetValue(name, v.get());
}

// The integer value of that name; -12345 when absent or not an integer.
long IntOf(ZQPAR::Params* params, const wchar_t* name) {
  Ref<ZQPAR::Value> value;
  if (!params->GetValueNoThrow(name, value.out()) || value->GetType() != ZQPAR::INT_T) return -12345;
  return static_cast<ZQPAR::IntValue*>(value.get())->GetValue();
}

// The strings are copied into the vector before the array is handed back to ZQSTD_FreeArrayWSTR,
// so the result stays valid after the free. An array with count 0 gives an empty vector.
std::vector<std::wstring> NamesOf(ZQPAR::Params* params) {
  ZQSTD::TYWSTRARR names{nullptr, 0};
  params->GetValueNames(&names);
  std::vector<std::wstring> out(names.items, names.items + names.count);
  ZQSTD_FreeArrayWSTR(&names);
  return out;
}

enum class Kind { Empty, Seconds, Everyday, EveryWeek, EveryMonth };

// The caller owns the returned schedule; MakeTask puts it into a unique_ptr at once. Kind::Empty
// has no case of its own and is served by the default branch.
ZQSCH::Schedule* NewSchedule(Kind kind) {
  switch (kind) {
    case Kind::Seconds:
      return ZQSCH_CreateSecondsSchedule();
    case Kind::Everyday:
      return ZQSCH_CreateEverydaySchedule();
    case Kind::EveryWeek:
      return ZQSCH_CreateEveryWeekSchedule();
    case Kind::EveryMonth:
      return ZQSCH_CreateEveryMonthSchedule();
    default:
      return ZQSCH_CreateEmptySchedule();
  }
}

// What the agent writes: a task with one schedule.
struct AgentSchedule {
  // The case tables fill this struct by position, and the long fields convert into one another
  // silently, so a change of field order shifts values without a compile error. {Kind::Everyday,
  // 0, 3, 0, 9, 30, 15} means first time 0, period 3, day 0, 09:30:15, with raise and startDelta
  // left at their defaults.
  Kind kind = Kind::Empty;
  // The conversion reads this number in two ways. A small value is an offset from today's local
  // midnight, as with 87000 in the tests below; 172800, two days, and larger values are absolute
  // times in seconds since 1970.
  long firstSeconds = 0;
  long period = -1;  // -1: none set
  long day = 0, hour = 0, minute = 0, second = 0;
  bool raise = false;
  long startDelta = 0;
};

// The caller owns the returned task. The local schedule is deleted when this function returns, so
// the helper depends on SetSchedule not holding on to that pointer.
std::unique_ptr<ZQSCH::Task> MakeTask(const AgentSchedule& a) {
  std::unique_ptr<ZQSCH::Task> task(ZQSCH_CreateTask());
  std::unique_ptr<ZQSCH::Schedule> schedule(NewSchedule(a.kind));
  schedule->SetFirstExecutionTime(a.firstSeconds, 0);
  // The period is skipped at -1, so a case can present a schedule on which no period was ever set.
  // That is a different input from a period of 0, which is passed on.
  if (a.period != -1) schedule->SetPeriod(a.period);
  if (a.kind == Kind::Everyday || a.kind == Kind::EveryWeek || a.kind == Kind::EveryMonth)
    schedule->SetExecutionTime(a.day, a.hour, a.minute, a.second);
  schedule->SetRaiseIfSkipped(a.raise);
  task->SetStartDelta(a.startDelta);
  task->SetSchedule(schedule.get());
  return task;
}

// A test name from a case's name: letters and digits kept, the rest '_'.
struct CaseName {
  // One template serves both ReadCase and WriteCase, since it needs nothing but a name member.
  // "weekly flag 6" becomes "weekly_flag_6". GoogleTest requires the results to be unique within a
  // suite, so two case names must not differ in punctuation alone.
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string name = info.param.name;
    for (char& ch : name)
      if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
  }
};

// The inverse of SetNow, applied to the fixture's start time. It does not follow the clock, so
// after a test has stepped the clock elsewhere this still gives the second of kNowFileTime.
int32_t NowSeconds() { return static_cast<int32_t>((kNowFileTime - 116444736000000000LL) / 10000000LL); }

class TaskScheduleTest : public ::testing::Test {
 protected:
  // The zone is Wine's host zone (the Unix TZ of the Wine process). A TZ
  // variable inherited into the Windows environment would make the run-time
  // parse an IANA name itself and get it wrong, so it is removed first, as
  // the module's initialisation then finds the environment.
  static void SetUpTestSuite() {
    _putenv("TZ=");
    // The variable is removed twice because the run-time keeps its own copy of the environment
    // next to the one of the process. _tzset comes last, so that it works out the zone after both
    // are gone.
    SetEnvironmentVariableW(L"TZ", nullptr);
    _tzset();
  }

  void SetUp() override {
    framework_ = VdTestControl();
    // The count is taken before the test body runs and compared in TearDown, so a heap block that
    // a conversion takes from the framework and does not give back fails the test that caused it.
    blocks_ = framework_->LiveHeapBlocks();
    FILETIME now;
    now.dwLowDateTime = static_cast<DWORD>(kNowFileTime);
    now.dwHighDateTime = static_cast<DWORD>(kNowFileTime >> 32);
    Current().clock->SetSystemTime(now);
    // Tests that look at trace lines, above all those that compare the complete list, need to
    // start from an empty one.
    framework_->ClearTraceLines();
  }
  void TearDown() override {
    // The task must go before the count is compared; otherwise blocks still held through it would
    // be reported as leaks.
    task_.reset();
    EXPECT_EQ(blocks_, framework_->LiveHeapBlocks());
  }

  // Reads the record into a fresh task and fresh Params.
  void Read(const cTaskSchedule& record, const wchar_t* taskType = nullptr) {
    ZQSCH::Task* out = nullptr;
    VeldaShedule2MxcShedule(taskParams_.get(), infoParams_.get(), record, &out, taskType);
    ASSERT_NE(nullptr, out);
    task_.reset(out);
  }

  // The record is both input and output: the conversion changes some fields and keeps others, so
  // tests prepare it first. Other agent values must be set in taskParams_ and infoParams_ before
  // this call. The subtype is always written as an integer, so a test of a mistyped subtype calls
  // the conversion directly.
  void Write(const AgentSchedule& agent, long subtype, cTaskSchedule& record, const wchar_t* taskType = nullptr) {
    SetInt(infoParams_.get(), L"zqprts-TaskScheduleSubtype", subtype);
    std::unique_ptr<ZQSCH::Task> task = MakeTask(agent);
    MxcShedule2VeldaShedule(taskParams_.get(), infoParams_.get(), task.get(), taskType, record);
  }

  // Each line becomes its level, a space and its text, for example "500 CON\t...", so one string
  // comparison covers both level and wording.
  std::vector<std::string> TraceTexts() {
    std::vector<std::string> texts;
    for (const auto& line : framework_->TraceLines()) texts.push_back(std::to_string(line.level) + " " + line.text);
    return texts;
  }

  BoundFramework bound_;
  velda::testbed::Control* framework_ = nullptr;
  size_t blocks_ = 0;
  Ref<ZQPAR::Params> taskParams_ = NewParams();
  Ref<ZQPAR::Params> infoParams_ = NewParams();
  std::unique_ptr<ZQSCH::Task> task_;
};

// ---- product to agent ----

struct ReadCase {
  const char* name;
  uint32_t mode;
  uint32_t type;
  uint16_t minutes;
  uint16_t hours;
  uint32_t days;
  uint32_t weekDayMask;  // bit i: flag i set
  const wchar_t* taskType;
  long subtype;
  long kind;       // ZQSCH::ScheduleType
  long period;     // -1: none set
  bool firstTime;  // the first execution time is the real time of firstrun
  long day;        // of the execution time (every week, every month)
  long runOnce;
};

// Minutes and hours become a period in seconds: 5 gives 300 and 2 hours give 7200. Days stay a
// count, so 3 gives 3. A count of 0 sets no period at all. For weekly records the lowest flag
// decides: mask 0x12 has flags 1 and 4, and flag 1 gives agent day 2. Flag 6 wraps to day 0, and
// no flag falls back to day 1. Mode 2 suppresses the schedule just for the updater type, whatever
// its letter case; with another type or none the record is read as usual.
const ReadCase kReads[] = {
    {"minutes", 1, 0, 5, 1, 1, 0, nullptr, 0x400, ZQSCH::SCHEDULE_SECONDS, 300, true, 0, 0},
    {"minutes 0", 1, 0, 0, 1, 1, 0, nullptr, 0x400, ZQSCH::SCHEDULE_SECONDS, -1, true, 0, 0},
    {"hours", 1, 1, 1, 2, 1, 0, nullptr, 1, ZQSCH::SCHEDULE_SECONDS, 7200, true, 0, 0},
    {"hours 0", 1, 1, 1, 0, 1, 0, nullptr, 1, ZQSCH::SCHEDULE_SECONDS, -1, true, 0, 0},
    {"days", 1, 2, 1, 1, 3, 0, nullptr, 2, ZQSCH::SCHEDULE_EVERYDAY, 3, false, 0, 0},
    {"days 0", 1, 2, 1, 1, 0, 0, nullptr, 2, ZQSCH::SCHEDULE_EVERYDAY, -1, false, 0, 0},
    {"weekly flags 1 and 4", 1, 3, 1, 1, 1, 0x12, nullptr, 0x10, ZQSCH::SCHEDULE_EVERYWEEK, 1, false, 2, 0},
    {"weekly flag 6", 1, 3, 1, 1, 1, 0x40, nullptr, 0x10, ZQSCH::SCHEDULE_EVERYWEEK, 1, false, 0, 0},
    {"weekly no flag", 1, 3, 1, 1, 1, 0, nullptr, 0x10, ZQSCH::SCHEDULE_EVERYWEEK, 1, false, 1, 0},
    {"once", 1, 4, 1, 1, 1, 0, nullptr, 0x40, ZQSCH::SCHEDULE_SECONDS, -1, true, 0, 1},
    {"monthly", 1, 5, 1, 1, 15, 0, nullptr, 0x20, ZQSCH::SCHEDULE_EVERYMONTH, -1, false, 15, 0},
    {"type 6", 1, 6, 1, 1, 1, 0, nullptr, 0x1000, ZQSCH::SCHEDULE_EMPTY, -1, false, 0, 0},
    {"type 7", 1, 7, 1, 1, 1, 0, nullptr, 0x800, ZQSCH::SCHEDULE_EMPTY, -1, false, 0, 0},
    {"type above 7", 1, 8, 1, 1, 1, 0, nullptr, 0x100, ZQSCH::SCHEDULE_EMPTY, -1, false, 0, 0},
    {"mode 0", 0, 1, 1, 2, 1, 0, nullptr, 0x100, ZQSCH::SCHEDULE_EMPTY, -1, false, 0, 0},
    {"mode 2 updater", 2, 1, 1, 2, 1, 0, L"UpDater", 0x100, ZQSCH::SCHEDULE_EMPTY, -1, false, 0, 0},
    {"mode 2 other type", 2, 1, 1, 2, 1, 0, L"scan", 1, ZQSCH::SCHEDULE_SECONDS, 7200, true, 0, 0},
    {"mode 2 no type", 2, 1, 1, 2, 1, 0, nullptr, 1, ZQSCH::SCHEDULE_SECONDS, 7200, true, 0, 0},
};

// GoogleTest finds this overload by the argument's type and prints the case name in a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ScheduleReads : public TaskScheduleTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ScheduleReads, GiveTheAgentScheduleAndSubtype) {
  const ReadCase& c = GetParam();
  cTaskSchedule record;
  record.mode = c.mode;
  record.type = c.type;
  record.minutes = c.minutes;
  record.hours = c.hours;
  record.days = c.days;
  // A set flag is stored as 5 and not 1, so the case fails if the conversion compares with 1
  // instead of testing for nonzero.
  for (int i = 0; i < 7; ++i) record.weekDays[i] = (c.weekDayMask >> i) & 1 ? 5 : 0;
  record.firstRun = kStoredFirstRun;
  Read(record, c.taskType);

  ZQSCH::Schedule* schedule = task_->GetSchedule();
  EXPECT_EQ(c.kind, schedule->GetType());
  // The variable starts at the table's "none set" value, and GetPeriod leaves it alone when the
  // schedule has no period. A period of 0 would therefore show up as a difference from -1.
  long period = -1;
  schedule->GetPeriod(&period);
  EXPECT_EQ(c.period, period);
  long seconds = -1, ms = -1;
  schedule->GetFirstExecutionTime(&seconds, &ms);
  // Schedules that carry a time of day must leave the first execution time at 0; the stored first
  // run reaches the agent through GetExecutionTime instead. Minutes, hours and once hand it over
  // as a real time.
  EXPECT_EQ(c.firstTime ? StoredTimeToRealTime(kStoredFirstRun) : 0, seconds);
  EXPECT_EQ(0, ms);
  if (c.kind == ZQSCH::SCHEDULE_EVERYDAY || c.kind == ZQSCH::SCHEDULE_EVERYWEEK ||
      c.kind == ZQSCH::SCHEDULE_EVERYMONTH) {
    long day = -1, h = -1, m = -1, s = -1;
    schedule->GetExecutionTime(&day, &h, &m, &s);
    EXPECT_EQ(c.day, day);
    EXPECT_EQ(9, h);
    EXPECT_EQ(30, m);
    EXPECT_EQ(15, s);
  }
  EXPECT_EQ(c.runOnce, task_->GetRunOnce());
  EXPECT_EQ(c.subtype, IntOf(infoParams_.get(), L"zqprts-TaskScheduleSubtype"));
  EXPECT_EQ(0, IntOf(taskParams_.get(), L"PRTS_TASK_EXT_SHEDULE_FLAGS"));
}

INSTANTIATE_TEST_SUITE_P(EveryType, ScheduleReads, ::testing::ValuesIn(kReads), CaseName());

TEST_F(TaskScheduleTest, ReadWithoutUseTimeStartsAtZeroButKeepsTheTimeOfDay) {
  cTaskSchedule record;
  record.mode = 1;
  record.type = 0;
  // A fresh record has useTime 1, which the cases above rely on. Clearing it must make the first
  // execution time 0 even though firstRun holds a valid time.
  record.useTime = 0;
  record.firstRun = kStoredFirstRun;
  Read(record);
  long seconds = -1, ms = -1;
  task_->GetSchedule()->GetFirstExecutionTime(&seconds, &ms);
  EXPECT_EQ(0, seconds);
}

// The time of day takes the 32-bit field as signed. -3600 % 86400 is -3600 in C++, which would
// give hour -1, so a day has to be added: 82800 seconds is 23:00. Taking the field as unsigned
// would give 05:28:16.
TEST_F(TaskScheduleTest, ReadOfANegativeStoredTimeGivesATimeOfDayInRange) {
  cTaskSchedule record;
  record.mode = 1;
  record.type = 2;
  record.firstRun = static_cast<uint32_t>(-3600);  // 23:00 of the day before 1970
  Read(record);
  long day = -1, h = -1, m = -1, s = -1;
  task_->GetSchedule()->GetExecutionTime(&day, &h, &m, &s);
  EXPECT_EQ(23, h);
  EXPECT_EQ(0, m);
  EXPECT_EQ(0, s);
}

TEST_F(TaskScheduleTest, ReadSetsTheValuesThatAreNotZeroAndAlwaysSubtypeAndFlags) {
  cTaskSchedule record;
  record.mode = 1;
  record.type = 1;
  record.raiseIfSkipped = 5;
  // Product seconds become agent milliseconds, so 30 is expected as 30000 below. The write
  // direction divides by 1000 again.
  record.field13 = 30;
  record.wakeOnLan = 7;
  record.maxRunningTime = 8;
  record.delayOnAppTaskStart = 9;
  // 0x83 has bits 0, 1 and 7 set, and the agent is expected to see 1, so the upper bits do not
  // cross over.
  record.extScheduleFlags = 0x83;
  Read(record);
  EXPECT_TRUE(task_->GetSchedule()->GetRaiseIfSkipped());
  EXPECT_EQ(30000, task_->GetStartDelta());
  EXPECT_EQ(7, IntOf(infoParams_.get(), L"zqprts-WakeOnLAN"));
  EXPECT_EQ(8, IntOf(infoParams_.get(), L"zqprts-TaskMaxRunningTime"));
  EXPECT_EQ(9, IntOf(taskParams_.get(), L"zqprts-DelayOnAppTaskStart"));
  EXPECT_EQ(1, IntOf(taskParams_.get(), L"PRTS_TASK_EXT_SHEDULE_FLAGS"));

  // New containers are needed because the fixture's already hold values from the first half. With
  // a default record the optional values must be missing altogether, not present as 0, which is
  // why the complete name lists are compared.
  Ref<ZQPAR::Params> bareTask = NewParams();
  Ref<ZQPAR::Params> bareInfo = NewParams();
  cTaskSchedule fresh;
  ZQSCH::Task* out = nullptr;
  VeldaShedule2MxcShedule(bareTask.get(), bareInfo.get(), fresh, &out, nullptr);
  std::unique_ptr<ZQSCH::Task> owned(out);
  EXPECT_EQ(std::vector<std::wstring>{L"PRTS_TASK_EXT_SHEDULE_FLAGS"}, NamesOf(bareTask.get()));
  EXPECT_EQ(std::vector<std::wstring>{L"zqprts-TaskScheduleSubtype"}, NamesOf(bareInfo.get()));
  EXPECT_EQ(0x100, IntOf(bareInfo.get(), L"zqprts-TaskScheduleSubtype"));
  EXPECT_FALSE(out->GetSchedule()->GetRaiseIfSkipped());
  EXPECT_EQ(0, out->GetStartDelta());
}

// ---- agent to product ----

struct WriteCase {
  const char* name;
  long subtype;
  AgentSchedule agent;
  uint32_t type;
  uint16_t minutes;
  uint16_t hours;
  uint32_t days;
  uint32_t months;
  uint32_t weekDayMask;
  uint32_t mode;
};

// Fields the cases do not name start from values no case writes.
cTaskSchedule Untouched() {
  cTaskSchedule record;
  record.type = 99;
  record.minutes = 11;
  record.hours = 12;
  record.days = 13;
  record.months = 14;
  record.weekDays[3] = 1;
  return record;
}

// Seconds are divided down by the subtype's unit: 300 gives 5 minutes, 7200 gives 2 hours, 172800
// gives 2 days. A day count that comes out as 0 is raised to 1. Agent day 1 sets flag 0 and day 0
// sets flag 6; -5 sets the same flag as day 2, which is -5 + 7. Monthly puts the day of the month
// into days and the period into months. Subtypes 0x80 and 0x1000 both give type 6, while reading
// type 6 gives 0x1000. An unknown subtype keeps the type but still sets mode 1.
const WriteCase kWrites[] = {
    {"minutes", 0x400, {Kind::Seconds, 0, 300}, 0, 5, 12, 13, 14, 0x08, 1},
    {"hours", 1, {Kind::Seconds, 0, 7200}, 1, 11, 2, 13, 14, 0x08, 1},
    {"days", 2, {Kind::Everyday, 0, 3, 0, 9, 30, 15}, 2, 11, 12, 3, 14, 0x08, 1},
    {"days period 0", 2, {Kind::Everyday, 0, 0, 0, 9, 30, 15}, 2, 11, 12, 1, 14, 0x08, 1},
    {"days in seconds", 8, {Kind::Seconds, 0, 172800}, 2, 11, 12, 2, 14, 0x08, 1},
    {"days in seconds below a day", 8, {Kind::Seconds, 0, 3600}, 2, 11, 12, 1, 14, 0x08, 1},
    {"weekly day 2", 0x10, {Kind::EveryWeek, 0, 1, 2, 9, 30, 15}, 3, 11, 12, 1, 14, 0x02, 1},
    {"weekly day 1", 0x10, {Kind::EveryWeek, 0, 1, 1, 9, 30, 15}, 3, 11, 12, 1, 14, 0x01, 1},
    {"weekly day 0", 0x10, {Kind::EveryWeek, 0, 1, 0, 9, 30, 15}, 3, 11, 12, 1, 14, 0x40, 1},
    {"weekly day out of range", 0x10, {Kind::EveryWeek, 0, 1, -5, 9, 30, 15}, 3, 11, 12, 1, 14, 0x02, 1},
    {"weekly not a weekly schedule", 0x10, {Kind::Seconds, 0, 1}, 3, 11, 12, 1, 14, 0x08, 1},
    {"monthly", 0x20, {Kind::EveryMonth, 0, 2, 15, 9, 30, 15}, 5, 11, 12, 15, 2, 0x08, 1},
    {"monthly without period", 0x20, {Kind::EveryMonth, 0, -1, 15, 9, 30, 15}, 5, 11, 12, 15, 0, 0x08, 1},
    {"once", 0x40, {Kind::Seconds, 1800000000}, 4, 11, 12, 13, 14, 0x08, 1},
    {"type 6 written", 0x80, {Kind::Empty}, 6, 11, 12, 13, 14, 0x08, 1},
    {"type 6", 0x1000, {Kind::Empty}, 6, 11, 12, 13, 14, 0x08, 1},
    {"type 7", 0x800, {Kind::Empty}, 7, 11, 12, 13, 14, 0x08, 1},
    {"no time schedule", 0x100, {Kind::Empty}, 99, 11, 12, 13, 14, 0x08, 0},
    {"unknown subtype", 0x4000, {Kind::Seconds, 0, 60}, 99, 11, 12, 13, 14, 0x08, 1},
    {"subtype 0", 0, {Kind::Seconds, 0, 60}, 99, 11, 12, 13, 14, 0x08, 1},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ScheduleWrites : public TaskScheduleTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ScheduleWrites, SetTheProductFieldsOfTheSubtype) {
  const WriteCase& c = GetParam();
  cTaskSchedule record = Untouched();
  Write(c.agent, c.subtype, record);
  EXPECT_EQ(c.type, record.type);
  EXPECT_EQ(c.minutes, record.minutes);
  EXPECT_EQ(c.hours, record.hours);
  EXPECT_EQ(c.days, record.days);
  EXPECT_EQ(c.months, record.months);
  uint32_t mask = 0;
  for (int i = 0; i < 7; ++i)
    if (record.weekDays[i] != 0) mask |= 1u << i;
  EXPECT_EQ(c.weekDayMask, mask);
  EXPECT_EQ(c.mode, record.mode);
  // These two fields belong to the product and have no counterpart in the agent's schedule, so
  // they must keep their initial 0 under every subtype in the table.
  EXPECT_EQ(0u, record.every);
  EXPECT_EQ(0u, record.lastRun);
}

INSTANTIATE_TEST_SUITE_P(EverySubtype, ScheduleWrites, ::testing::ValuesIn(kWrites), CaseName());

// Subtypes whose agent schedule carries a time of day store it as the time
// of day of firstrun, in every zone.
TEST_F(TaskScheduleTest, ATimeOfDayIsStoredAsTheTimeOfDayOfFirstRun) {
  const struct {
    long subtype;
    Kind kind;
  } kCases[] = {{2, Kind::Everyday}, {0x10, Kind::EveryWeek}, {0x20, Kind::EveryMonth}};
  for (const auto& c : kCases) {
    cTaskSchedule record;
    // Cleared first, because a fresh record already has useTime 1 and the check below would pass
    // without a write.
    record.useTime = 0;
    Write({c.kind, 0, 1, 3, 10, 30, 0}, c.subtype, record);
    EXPECT_EQ(1u, record.useTime) << c.subtype;
    EXPECT_EQ(10 * 3600 + 30 * 60, static_cast<int32_t>(record.firstRun) % 86400) << c.subtype;
    // Dividing by 86400 leaves the day number. With no first run set in the record, the date comes
    // from the clock's local day, while the time of day comes from the agent.
    EXPECT_EQ(RealTimeToStoredTime(NowSeconds()) / 86400, static_cast<int32_t>(record.firstRun) / 86400) << c.subtype;
  }
}

TEST_F(TaskScheduleTest, AnOffsetIsAddedToTodaysLocalMidnight) {
  cTaskSchedule record;
  Write({Kind::Seconds, 3600, 7200}, 1, record);
  EXPECT_EQ(1u, record.useTime);
  const int32_t today = RealTimeToStoredTime(NowSeconds()) / 86400;
  EXPECT_EQ(today * 86400 + 3600, static_cast<int32_t>(record.firstRun));
}

// 87000 seconds is past one day yet still below the 172800 from which a value counts as absolute.
// It must become 00:10 tomorrow, not a moment on 2 January 1970.
TEST_F(TaskScheduleTest, AnOffsetOfMoreThanADayLandsOnTheNextDay) {
  cTaskSchedule record;
  Write({Kind::Seconds, 86400 + 600, 7200}, 1, record);
  const int32_t today = RealTimeToStoredTime(NowSeconds()) / 86400;
  EXPECT_EQ((today + 1) * 86400 + 600, static_cast<int32_t>(record.firstRun));
}

// A first time of 0 is the agent's form of "no start time", so useTime goes to 0. The first run is
// still written, as plain midnight, and does not keep an earlier value.
TEST_F(TaskScheduleTest, AZeroFirstTimeGivesNoUseTimeAndTodaysMidnight) {
  cTaskSchedule record;
  Write({Kind::Seconds, 0, 7200}, 1, record);
  EXPECT_EQ(0u, record.useTime);
  const int32_t today = RealTimeToStoredTime(NowSeconds()) / 86400;
  EXPECT_EQ(today * 86400, static_cast<int32_t>(record.firstRun));
}

TEST_F(TaskScheduleTest, AnAbsoluteTimeIsStoredEncoded) {
  // 172800 is the smallest value taken as an absolute time, so this list checks the boundary
  // itself as well as an ordinary date.
  const int32_t kAbsolute[] = {172800, 1800000000};
  for (int32_t t : kAbsolute) {
    cTaskSchedule record;
    Write({Kind::Seconds, t}, 0x40, record);
    EXPECT_EQ(1u, record.useTime) << t;
    EXPECT_EQ(RealTimeToStoredTime(t), static_cast<int32_t>(record.firstRun)) << t;
    EXPECT_EQ(t, StoredTimeToRealTime(static_cast<int32_t>(record.firstRun))) << t;
  }
}

// A schedule that runs every N days counts from its first date, so moving that date to today on
// each write would shift the days on which it runs. The date of a set first run stays and the time
// of day is replaced: 1728000000 + 50700 for 14:05. A first run of 0 counts as not set and gets
// today's date.
TEST_F(TaskScheduleTest, AnEveryDayTimeKeepsTheDateOfASetFirstRun) {
  cTaskSchedule anchored;
  anchored.firstRun = kStoredFirstRun;
  Write({Kind::Everyday, 0, 2, 0, 14, 5, 0}, 2, anchored);
  EXPECT_EQ(kStoredDay + 14 * 3600 + 5 * 60, static_cast<int32_t>(anchored.firstRun));

  cTaskSchedule fresh;
  Write({Kind::Everyday, 0, 2, 0, 14, 5, 0}, 2, fresh);
  const int32_t today = RealTimeToStoredTime(NowSeconds()) / 86400;
  EXPECT_EQ(today * 86400 + 14 * 3600 + 5 * 60, static_cast<int32_t>(fresh.firstRun));
}

TEST_F(TaskScheduleTest, StartDeltaRaiseAndValuesAreWritten) {
  cTaskSchedule record;
  SetInt(taskParams_.get(), L"zqprts-DelayOnAppTaskStart", 9);
  SetInt(infoParams_.get(), L"zqprts-WakeOnLAN", 7);
  SetInt(infoParams_.get(), L"zqprts-TaskMaxRunningTime", 8);
  SetInt(taskParams_.get(), L"PRTS_TASK_EXT_SHEDULE_FLAGS", 3);
  AgentSchedule agent{Kind::Seconds, 0, 7200};
  agent.raise = true;
  // 1999 ms becomes 1 s: the division drops the rest and does not round.
  agent.startDelta = 1999;
  Write(agent, 1, record);
  EXPECT_EQ(1u, record.field13);
  EXPECT_EQ(1u, record.raiseIfSkipped);
  EXPECT_EQ(9u, record.delayOnAppTaskStart);
  EXPECT_EQ(7u, record.wakeOnLan);
  EXPECT_EQ(8u, record.maxRunningTime);
  EXPECT_EQ(1u, record.extScheduleFlags);
  // Values are read, never consumed.
  EXPECT_EQ(9, IntOf(taskParams_.get(), L"zqprts-DelayOnAppTaskStart"));
  EXPECT_EQ(1, IntOf(infoParams_.get(), L"zqprts-TaskScheduleSubtype"));
}

TEST_F(TaskScheduleTest, MissingOrMistypedValuesLeaveTheirFields) {
  cTaskSchedule record;
  record.delayOnAppTaskStart = 21;
  record.wakeOnLan = 22;
  record.maxRunningTime = 23;
  record.extScheduleFlags = 0x81;
  record.type = 3;
  SetText(taskParams_.get(), L"zqprts-DelayOnAppTaskStart", L"9");
  SetText(infoParams_.get(), L"zqprts-WakeOnLAN", L"7");
  SetText(taskParams_.get(), L"PRTS_TASK_EXT_SHEDULE_FLAGS", L"1");
  // Text is not parsed as a number, so "1" counts as no subtype and the record keeps type 3. The
  // conversion is called directly because the Write helper would replace this text with an
  // integer.
  SetText(infoParams_.get(), L"zqprts-TaskScheduleSubtype", L"1");
  std::unique_ptr<ZQSCH::Task> task = MakeTask({Kind::Seconds, 0, 7200});
  MxcShedule2VeldaShedule(taskParams_.get(), infoParams_.get(), task.get(), nullptr, record);
  EXPECT_EQ(21u, record.delayOnAppTaskStart);
  EXPECT_EQ(22u, record.wakeOnLan);
  EXPECT_EQ(23u, record.maxRunningTime);
  EXPECT_EQ(0x80u, record.extScheduleFlags);  // bit 0 cleared, the others kept
  EXPECT_EQ(3u, record.type);                 // subtype 0: type unchanged
  EXPECT_EQ(1u, record.mode);

  // Null containers act like empty ones. Bit 0 is cleared because a missing flags value counts as
  // 0, the type stays at the default 2, and mode still becomes 1 because the absent subtype is not
  // 0x100.
  cTaskSchedule nullParams;
  nullParams.extScheduleFlags = 0x81;
  MxcShedule2VeldaShedule(nullptr, nullptr, task.get(), nullptr, nullParams);
  EXPECT_EQ(0x80u, nullParams.extScheduleFlags);
  EXPECT_EQ(2u, nullParams.type);
  EXPECT_EQ(1u, nullParams.mode);
}

// Subtype 1 would otherwise set type 1 and mode 1, so the unchanged 99 and 0 show that without a
// task nothing is written, not even the fields that come from the Params.
TEST_F(TaskScheduleTest, ANullTaskLeavesTheRecord) {
  cTaskSchedule record = Untouched();
  record.firstRun = kStoredFirstRun;
  SetInt(infoParams_.get(), L"zqprts-TaskScheduleSubtype", 1);
  MxcShedule2VeldaShedule(taskParams_.get(), infoParams_.get(), nullptr, L"updater", record);
  EXPECT_EQ(99u, record.type);
  EXPECT_EQ(0u, record.mode);
  EXPECT_EQ(static_cast<uint32_t>(kStoredFirstRun), record.firstRun);
}

struct NoTimeCase {
  const wchar_t* taskType;
  long conditionType;  // -1: no condition
  long subtypeEx;      // -1: absent
  uint32_t mode;
  uint32_t extFlags;
  bool autoTrace;
};

TEST_F(TaskScheduleTest, NoTimeScheduleModeAndSubtypeEx) {
  // Mode 2 needs both the updater type, in any letter case, and start condition type 1; the other
  // rows each lack one of the two and give mode 0. The last two rows cover the extended subtype,
  // where 4 sets bit 0x80 and 0 does not.
  const NoTimeCase kCases[] = {
      {L"UPDATER", 1, -1, 2, 0, true},  {L"updater", 0, -1, 0, 0, false},  {L"scan", 1, -1, 0, 0, false},
      {nullptr, 1, -1, 0, 0, false},    {L"updater", -1, -1, 0, 0, false}, {L"scan", -1, 0, 0, 0, false},
      {L"scan", -1, 4, 0, 0x80, false},
  };
  for (const NoTimeCase& c : kCases) {
    Ref<ZQPAR::Params> task = NewParams();
    Ref<ZQPAR::Params> info = NewParams();
    SetInt(info.get(), L"zqprts-TaskScheduleSubtype", 0x100);
    if (c.conditionType != -1) {
      // The condition is a Params container of its own, stored as a value inside the task's
      // Params. The conversion has to go down one level to find the type.
      Ref<ZQPAR::Params> condition = NewParams();
      SetInt(condition.get(), L"ZQPRTS_START_CONDITION_TYPE", c.conditionType);
      Ref<ZQPAR::ParamsValue> value;
      ZQPAR::CreateValue(condition.get(), value.out());
      task->SetValue(L"ZQPRTS_START_CONDITION", value.get());
    }
    if (c.subtypeEx != -1) SetInt(info.get(), L"zqprts-TaskScheduleSubtypeEx", c.subtypeEx);
    cTaskSchedule record;
    // Starting from 1 makes sure that both possible results, 0 and 2, are really written.
    record.mode = 1;
    framework_->ClearTraceLines();
    std::unique_ptr<ZQSCH::Task> agentTask = MakeTask({Kind::Empty});
    MxcShedule2VeldaShedule(task.get(), info.get(), agentTask.get(), c.taskType, record);
    const std::wstring label = c.taskType ? c.taskType : L"(null)";
    EXPECT_EQ(c.mode, record.mode) << c.conditionType;
    EXPECT_EQ(c.extFlags, record.extScheduleFlags) << c.subtypeEx;
    bool traced = false;
    for (const auto& line : framework_->TraceLines())
      traced |=
          line.level == 400 && line.text ==
                                   "CON\tSchedule mode has been changed to AUTO for group update task with condition "
                                   "TSC_AV_DB_UPDATED";
    EXPECT_EQ(c.autoTrace, traced) << c.conditionType;
  }

  // Nothing clears bit 0x80.
  cTaskSchedule record;
  record.extScheduleFlags = 0x80;
  Write({Kind::Empty}, 0x100, record);
  EXPECT_EQ(0x80u, record.extScheduleFlags);
}

TEST_F(TaskScheduleTest, APeriodThatDoesNotFitSixteenBitsIsTraced) {
  cTaskSchedule record;
  // 70000 minutes do not fit the uint16_t field. The stored value is the low 16 bits, 70000 -
  // 65536 = 4464, and the level 300 trace is what tells of the loss.
  Write({Kind::Seconds, 0, 70000 * 60}, 0x400, record);
  EXPECT_EQ(static_cast<uint16_t>(70000), record.minutes);
  bool traced = false;
  for (const auto& line : framework_->TraceLines())
    traced |= line.level == 300 && line.text.find("minutes 70000 does not fit a 16-bit field") != std::string::npos;
  EXPECT_TRUE(traced);
}

// Noon UTC of the days the clocks change in the EU, the US and the south.
const int64_t kChangeDays[] = {133878096000000000LL, 134059536000000000LL, 133859952000000000LL,
                               134065584000000000LL, 133884144000000000LL, 134041392000000000LL};

// Both write paths are covered, a time of day and an offset from midnight. Adding the offset to
// the real time of midnight would go wrong on such a day: after a spring change of one hour, 10:30
// would come out as 11:30. Which of the dates is a change day depends on the host zone; the
// expectation holds either way.
TEST_F(TaskScheduleTest, ADailyTimeKeepsItsWallClockOnADaylightSavingChangeDay) {
  // Before and after the change of the day (never in the hour a spring day skips).
  const int32_t kTimesOfDay[] = {1 * 3600 + 30 * 60, 10 * 3600 + 30 * 60};
  for (int64_t day : kChangeDays) {
    FILETIME now;
    now.dwLowDateTime = static_cast<DWORD>(day);
    now.dwHighDateTime = static_cast<DWORD>(day >> 32);
    Current().clock->SetSystemTime(now);
    for (int32_t tod : kTimesOfDay) {
      cTaskSchedule daily;
      Write({Kind::Everyday, 0, 1, 0, tod / 3600, (tod / 60) % 60, 0}, 2, daily);
      EXPECT_EQ(tod, static_cast<int32_t>(daily.firstRun) % 86400) << day << " " << tod;
      cTaskSchedule hourly;
      Write({Kind::Seconds, tod, 3600}, 1, hourly);
      EXPECT_EQ(tod, static_cast<int32_t>(hourly.firstRun) % 86400) << day << " " << tod;
    }
  }
}

// Whatever subtype, schedule kind, time and period the agent combines, the
// write finishes without an error and with a defined record.
TEST_F(TaskScheduleTest, AnyCombinationOfAgentValuesIsWrittenWithoutError) {
  const long kSubtypes[] = {0, 1, 2, 8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x400, 0x800, 0x1000, -1, 0x7FFFFFFF};
  const Kind kKinds[] = {Kind::Empty, Kind::Seconds, Kind::Everyday, Kind::EveryWeek, Kind::EveryMonth};
  // LONG_MIN and LONG_MAX would overflow in careless additions or divisions, and 172799 and 172800
  // stand on either side of the limit between offset and absolute time. The same number also
  // serves as day, hour, minute, second and start delta.
  const long kTimes[] = {LONG_MIN, -1, 0, 172799, 172800, LONG_MAX};
  const long kPeriods[] = {-1, 0, LONG_MIN, LONG_MAX};
  for (long subtype : kSubtypes)
    for (Kind kind : kKinds)
      for (long t : kTimes)
        for (long period : kPeriods) {
          AgentSchedule agent{kind, t, period, t, t, t, t};
          agent.startDelta = t;
          cTaskSchedule record;
          record.firstRun = static_cast<uint32_t>(t);
          // The error is caught per combination, so a failure names its subtype, kind, time and
          // period, and the loops go on to the rest of the 1680 writes.
          const CaughtError caught = Catch([&] { Write(agent, subtype, record); });
          EXPECT_FALSE(caught.thrown) << subtype << " " << static_cast<int>(kind) << " " << t << " " << period;
          // The fresh record has no weekday flag, so the sum is at most 1 when a write sets one
          // flag, with value 1, or none.
          uint32_t flags = 0;
          for (uint32_t flag : record.weekDays) flags += flag;
          EXPECT_LE(flags, 1u) << subtype;
          EXPECT_LE(record.mode, 2u);
        }
}

// ---- round trips ----

struct RoundTrip {
  const char* name;
  uint32_t type;
  uint16_t minutes;
  uint16_t hours;
  uint32_t days;
  uint32_t weekDay;  // index of the one flag set (type 3)
};

TEST_F(TaskScheduleTest, EveryTypeComesBackAsItWasRead) {
  const RoundTrip kTrips[] = {
      {"minutes", 0, 5, 1, 1, 0},  {"hours", 1, 1, 2, 1, 0},    {"days", 2, 1, 1, 4, 0},
      {"weekly", 3, 1, 1, 1, 1},   {"weekly 6", 3, 1, 1, 1, 6}, {"once", 4, 1, 1, 1, 0},
      {"monthly", 5, 1, 1, 15, 0}, {"six", 6, 1, 1, 1, 0},      {"seven", 7, 1, 1, 1, 0},
  };
  for (const RoundTrip& c : kTrips) {
    cTaskSchedule record;
    record.mode = 1;
    record.type = c.type;
    record.minutes = c.minutes;
    record.hours = c.hours;
    record.days = c.days;
    if (c.type == 3) record.weekDays[c.weekDay] = 1;
    record.firstRun = kStoredFirstRun;
    record.raiseIfSkipped = 1;
    record.field13 = 30;
    Ref<ZQPAR::Params> task = NewParams();
    Ref<ZQPAR::Params> info = NewParams();
    ZQSCH::Task* out = nullptr;
    VeldaShedule2MxcShedule(task.get(), info.get(), record, &out, nullptr);
    std::unique_ptr<ZQSCH::Task> agentTask(out);

    // The copy starts with the expected values, so for fields that a subtype does not write this
    // checks that they are kept. Fields it does write have gone through the agent's form and back,
    // such as field13: 30 to 30000 ms to 30.
    cTaskSchedule back = record;
    back.firstRun = kStoredFirstRun;  // the every-day schedule keeps its date from here
    MxcShedule2VeldaShedule(task.get(), info.get(), agentTask.get(), nullptr, back);
    EXPECT_EQ(record.type, back.type) << c.name;
    EXPECT_EQ(record.mode, back.mode) << c.name;
    EXPECT_EQ(record.minutes, back.minutes) << c.name;
    EXPECT_EQ(record.hours, back.hours) << c.name;
    EXPECT_EQ(record.days, back.days) << c.name;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(record.weekDays[i], back.weekDays[i]) << c.name << " " << i;
    EXPECT_EQ(1u, back.raiseIfSkipped) << c.name;
    EXPECT_EQ(30u, back.field13) << c.name;
    // An empty schedule carries no time of day back.
    if (c.type < 6) EXPECT_EQ(kTimeOfDay, static_cast<int32_t>(back.firstRun) % 86400) << c.name;
    // Minutes, hours and once travel as an absolute time, and days keeps the date of the set first
    // run, so the whole value must match. Weekly and monthly take today's date on writing; for
    // them the time of day above is all that can be compared.
    if (c.type <= 2 || c.type == 4) EXPECT_EQ(record.firstRun, back.firstRun) << c.name;
  }
}

// ---- traces ----

std::string TimeLine(const char* label, int32_t time) {
  const std::time_t t = time;
  const std::tm* f = std::localtime(&t);
  char text[300];
  std::snprintf(text, sizeof text, "500 CON\t%s Time: year - %d, mon - %d, day - %d, hour - %d, min - %d, sec - %d",
                label, f->tm_year, f->tm_mon, f->tm_mday, f->tm_hour, f->tm_min, f->tm_sec);
  return text;
}

TEST_F(TaskScheduleTest, DumpAndTimeTracesHaveTheirTexts) {
  cTaskSchedule record;
  record.type = 5;
  record.mode = 1;
  record.every = 3;
  record.useTime = 1;
  record.raiseIfSkipped = 1;
  record.extScheduleFlags = 0x81;
  record.months = 2;
  record.days = 15;
  record.hours = 4;
  record.minutes = 6;
  record.firstRun = 1700000000;
  record.lastRun = 1700003600;
  // The flags are printed in decimal, so 0x81 appears as 129, and the period is in the order
  // months, days, hours, minutes. The two time lines follow the record line, first run before last
  // run.
  DumpTaskSchedule(L"label:", record);
  EXPECT_EQ((std::vector<std::string>{
                "500 CON\tlabel: TaskSchedule: type=5 mode=1 every=3 usetime=1 raiseIfSkipped=1 extScheduleFlags=129 "
                "period(M:d:h:m)=2:15:4:6 ",
                TimeLine("firstrun", 1700000000),
                TimeLine("lastrun", 1700003600),
            }),
            TraceTexts());

  framework_->ClearTraceLines();
  TraceScheduleTime("now:", 0, 300);
  std::string expected = TimeLine("now:", 0);
  expected.replace(0, 3, "300");
  EXPECT_EQ(std::vector<std::string>{expected}, TraceTexts());
}

TEST_F(TaskScheduleTest, WriteTracesEveryStep) {
  cTaskSchedule record;
  SetInt(taskParams_.get(), L"zqprts-DelayOnAppTaskStart", 9);
  AgentSchedule agent{Kind::Everyday, 0, 3, 0, 10, 0, 0};
  agent.startDelta = 5000;
  Write(agent, 2, record);
  const std::vector<std::string> lines = TraceTexts();
  ASSERT_EQ(12u, lines.size());
  const std::string kLabel = "CTaskSettingsSynchronizerImpl::MxcShedule2VeldaShedule.";
  EXPECT_EQ("500 CON\t" + kLabel +
                " cTaskSchedule before change: TaskSchedule: type=2 mode=0 every=0 usetime=1 raiseIfSkipped=0 "
                "extScheduleFlags=0 period(M:d:h:m)=1:1:1:1 ",
            lines[0]);
  EXPECT_EQ("500 CON\t" + kLabel +
                " ScheduleType - 2, VdShdl.m_nStartDelay - 9, VdShdl.m_nPrepareStartDelta - 0, "
                "VdShdl.m_nWorkingTimeout - 0, nStartConditionType - 0, VdShdl.m_nStartDelta - 5, nPeriod - 3",
            lines[3]);
  EXPECT_EQ(TimeLine((kLabel + " GetFirstExecutionTime():").c_str(), 0), lines[4]);
  // 10:00 is 36000 seconds and is printed as if it were a time since 1970, through the local zone.
  // The hour in the text is therefore 10 only where the zone had offset 0 in 1970; TimeLine takes
  // the same path, so the two agree.
  EXPECT_EQ(TimeLine((kLabel + " GetExecutionTime():").c_str(), 36000), lines[5]);
  EXPECT_EQ(TimeLine((kLabel + " now:").c_str(), NowSeconds()), lines[6]);
  const int32_t next = StoredTimeToRealTime(static_cast<int32_t>(record.firstRun));
  EXPECT_EQ(TimeLine((kLabel + " nextRunTime:").c_str(), next), lines[7]);
  EXPECT_EQ(TimeLine((kLabel + " VdShdl.m_nFirstRunTime:").c_str(), static_cast<int32_t>(record.firstRun)), lines[8]);
  EXPECT_EQ("500 CON\t" + kLabel +
                " cTaskSchedule after change: TaskSchedule: type=2 mode=1 every=0 usetime=1 raiseIfSkipped=0 "
                "extScheduleFlags=0 period(M:d:h:m)=1:3:1:1 ",
            lines[9]);
}

// ---- change days of the host zone ----

// The local wall clock of a real time encoded as UTC, by the run-time's own
// breakdown and _mkgmtime64: the test's reading, apart from the connector's.
int64_t Encoded(int64_t real) {
  const __time64_t t = real;
  std::tm fields = *_localtime64(&t);
  return _mkgmtime64(&fields);
}

struct ChangeDay {
  int64_t midnight;  // stored midnight of the local date
  int64_t gapStart;  // stored wall clock where a spring day's skipped hour begins
  int64_t gap;       // seconds the offset grows by (negative in autumn, 0: no change)
};

// Every day of 2025 and 2026 on which the host zone changes its offset
// (zones change on the hour), and an ordinary day, so zones without daylight
// saving are covered too.
std::vector<ChangeDay> DaysToCover() {
  std::vector<ChangeDay> days{{kStoredDay, 0, 0}};
  const int64_t kFrom = 1735689600;  // 2025-01-01 00:00 UTC
  const int64_t kTo = 1798761600;    // 2027-01-01 00:00 UTC
  int64_t previous = Encoded(kFrom) - kFrom;
  for (int64_t real = kFrom + 3600; real < kTo; real += 3600) {
    const int64_t offset = Encoded(real) - real;
    if (offset == previous) continue;
    const int64_t before = real + previous;  // the wall clock the change leaves
    // The wall clock is computed with the old offset, because the skipped hour begins at the time
    // the clocks showed when they jumped. The new offset would give its end.
    days.push_back({before - ((before % 86400) + 86400) % 86400, before, offset - previous});
    previous = offset;
  }
  return days;
}

// The start belongs to the gap and the end does not: 03:00 is a real local time again. Autumn days
// have a negative gap and ordinary days 0, so both give false.
bool InSkippedHour(const ChangeDay& day, int64_t stored) {
  return day.gap > 0 && stored >= day.gapStart && stored < day.gapStart + day.gap;
}

// The real time of local noon of a day: no zone changes its offset at noon.
int32_t NoonOf(const ChangeDay& day) {
  const int64_t noon = day.midnight + 43200;
  // The first step reads the offset at stored noon taken as UTC, which is away from local noon by
  // the zone's offset and can fall on the other side of the change. The second step reads it again
  // at the estimate, which is close enough to noon to get the right one.
  int64_t real = noon - (Encoded(noon) - noon);
  real = noon - (Encoded(real) - real);
  return static_cast<int32_t>(real);
}

// The inverse of NowSeconds: seconds since 1970 become 100 ns ticks since 1601, split into the two
// halves of a FILETIME. The multiplication must be done in 64 bits.
void SetNow(int32_t seconds) {
  const int64_t fileTime = int64_t{seconds} * 10000000LL + 116444736000000000LL;
  FILETIME now;
  now.dwLowDateTime = static_cast<DWORD>(fileTime);
  now.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  Current().clock->SetSystemTime(now);
}

// On every change day of the zone and every quarter hour of it, the skipped
// spring hour and the repeated autumn hour included: every subtype stores the
// agent's time of day (or offset from midnight) as the stored time of day of
// that date, never through a real time.
TEST_F(TaskScheduleTest, EverySubtypeStoresTheAgentsTimeOfDayOnEveryChangeDay) {
  const struct {
    long subtype;
    Kind kind;
  } kSubtypes[] = {{1, Kind::Seconds},       {2, Kind::Everyday},   {8, Kind::Seconds},   {0x10, Kind::EveryWeek},
                   {0x20, Kind::EveryMonth}, {0x40, Kind::Seconds}, {0x80, Kind::Empty},  {0x100, Kind::Empty},
                   {0x400, Kind::Seconds},   {0x800, Kind::Empty},  {0x1000, Kind::Empty}};
  const std::vector<ChangeDay> days = DaysToCover();
  for (const ChangeDay& day : days) {
    SetNow(NoonOf(day));
    for (int32_t tod = 0; tod < 86400; tod += 900) {
      for (const auto& c : kSubtypes) {
        const bool timeOfDay = c.kind == Kind::Everyday || c.kind == Kind::EveryWeek || c.kind == Kind::EveryMonth;
        // Schedules with a time of day get it as hour and minute with first time 0; the others get
        // the same moment as an offset from midnight. The offsets stay below 86400, so none is
        // taken as an absolute time. 5400 gives 5400 / 3600 = 1 and 90 % 60 = 30, that is 01:30.
        AgentSchedule agent{c.kind, timeOfDay ? 0 : tod, 1, 3, tod / 3600, (tod / 60) % 60, 0};
        cTaskSchedule record;
        Write(agent, c.subtype, record);
        EXPECT_EQ(day.midnight + tod, int64_t{record.firstRun})
            << "day " << day.midnight / 86400 << " subtype " << c.subtype << " at " << tod;
        if (c.subtype == 2) {
          // The every-N-days schedule keeps the date of its set first run.
          cTaskSchedule anchored;
          anchored.firstRun = static_cast<uint32_t>(day.midnight + 60);
          // The clock is moved five days ahead, so a result on the old date can come just from the
          // record's first run. It has to be set back before the next subtype, which expects today
          // to be the change day.
          SetNow(NoonOf(day) + 5 * 86400);
          Write(agent, 2, anchored);
          SetNow(NoonOf(day));
          EXPECT_EQ(day.midnight + tod, int64_t{anchored.firstRun}) << "day " << day.midnight / 86400 << " at " << tod;
        }
      }
      framework_->ClearTraceLines();
    }
  }
}

// Read and written back unchanged, every stored time of every type comes
// back as it was; only a first run in the skipped spring hour, which no real
// time has, moves forward by the gap, and then stays.
TEST_F(TaskScheduleTest, AStoredTimeComesBackUnchangedOnEveryChangeDay) {
  const uint32_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::vector<ChangeDay> days = DaysToCover();
  for (const ChangeDay& day : days) {
    SetNow(NoonOf(day));
    for (int32_t tod = 0; tod < 86400; tod += 900) {
      const int64_t stored = day.midnight + tod;
      for (uint32_t type : kTypes) {
        cTaskSchedule record;
        record.mode = 1;
        record.type = type;
        // For a monthly record this field is the day of the month and not a count of days.
        record.days = type == 5 ? 15 : 1;
        if (type == 3) record.weekDays[2] = 1;
        record.useTime = 1;
        record.firstRun = static_cast<uint32_t>(stored);
        cTaskSchedule back = record;
        // The second pass starts from the result of the first. A stored 02:30 in a skipped hour
        // comes back as 03:30, and this must not move by another hour when it is converted again.
        for (int pass = 0; pass < 2; ++pass) {
          Ref<ZQPAR::Params> task = NewParams();
          Ref<ZQPAR::Params> info = NewParams();
          ZQSCH::Task* out = nullptr;
          VeldaShedule2MxcShedule(task.get(), info.get(), back, &out, nullptr);
          std::unique_ptr<ZQSCH::Task> agentTask(out);
          MxcShedule2VeldaShedule(task.get(), info.get(), agentTask.get(), nullptr, back);
        }
        // Types 6 and 7 carry no time: their first run is the offset 0 from today's midnight.
        const bool seconds = type == 0 || type == 1 || type == 4;
        // Weekly and monthly take today's date, which equals the stored one because the clock was
        // set to noon of the same day. They carry hour and minute and no real time, so the gap
        // does not move them. Types 0, 1 and 4 go through a real time and do move.
        int64_t expected = type >= 6 ? day.midnight : stored;
        if (seconds && InSkippedHour(day, stored)) expected = stored + day.gap;
        EXPECT_EQ(expected, int64_t{back.firstRun})
            << "day " << day.midnight / 86400 << " type " << type << " at " << tod << " gap " << day.gap;
        EXPECT_EQ(record.type, back.type) << type;
      }
      framework_->ClearTraceLines();
    }
  }
}

// ---- the ends of the range ----

// A stored time whose real time leaves the agent's 32-bit seconds reaches it
// as the last second, never wrapped into 1901; an agent's last second is
// stored, and read back, as that second.
TEST_F(TaskScheduleTest, TimesAtTheEndsOfTheRangeSaturateInsteadOfWrapping) {
  // The values lie on both sides of the largest signed 32-bit number. Here the stored first run
  // counts as unsigned, so 0x80000000 is one second after 0x7FFFFFFF and not a time in 1901.
  const uint32_t kStored[] = {0x7FFFFFFFu - 1000, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u};
  for (uint32_t stored : kStored) {
    cTaskSchedule record;
    record.mode = 1;
    record.type = 4;
    record.useTime = 1;
    record.firstRun = stored;
    Read(record);
    long seconds = 0, ms = 0;
    task_->GetSchedule()->GetFirstExecutionTime(&seconds, &ms);
    // Mid-January: no zone changes its offset near these times.
    const int64_t real = int64_t{stored} - (Encoded(int64_t{stored}) - int64_t{stored});
    // Which values are capped depends on the zone. At UTC, 0x80000000 is one past the limit and
    // gives INT32_MAX; at UTC+2 the real time is 7200 seconds less and passes unchanged.
    EXPECT_EQ(real > INT32_MAX ? INT32_MAX : real, seconds) << stored;
    EXPECT_GT(seconds, 0) << stored;
  }

  cTaskSchedule once;
  Write({Kind::Seconds, LONG_MAX}, 0x40, once);
  // East of UTC the encoded value is larger than a signed 32-bit number can hold, for example
  // 2147490847 at UTC+2. It fits the unsigned field, which is what lets it be read back as
  // LONG_MAX.
  EXPECT_EQ(Encoded(LONG_MAX), int64_t{once.firstRun});
  Read(once);
  long seconds = 0, ms = 0;
  task_->GetSchedule()->GetFirstExecutionTime(&seconds, &ms);
  EXPECT_EQ(LONG_MAX, seconds);

  // An offset far below midnight stops at the first stored second.
  cTaskSchedule early;
  Write({Kind::Seconds, LONG_MIN}, 1, early);
  EXPECT_EQ(0u, early.firstRun);
}

// ---- encoding ----

TEST_F(TaskScheduleTest, EncodingKeepsTheLocalWallClock) {
  // Three days after 1970 is late enough that the stored value stays positive in zones west of
  // UTC, so stored % 86400 is a valid time of day. The July and January times cover both halves of
  // the year, with and without daylight saving.
  const int32_t kTimes[] = {86400 * 3, 1700000000, 1719835200 /* a July day */, 1735689600 /* a January day */};
  for (int32_t t : kTimes) {
    const std::time_t tt = t;
    // Copied by value, because a later localtime call, in the conversion or elsewhere, may
    // overwrite the shared buffer that the returned pointer refers to.
    const std::tm local = *std::localtime(&tt);
    const int32_t stored = RealTimeToStoredTime(t);
    EXPECT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, stored % 86400) << t;
    EXPECT_EQ(t, StoredTimeToRealTime(stored)) << t;
  }
}

}  // namespace
}  // namespace qvr::test

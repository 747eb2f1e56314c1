// ZQSCH tasks and schedules of the agent SDK stand-in: plain records of what
// they were given.
#include <memory>
#include <new>

#include "sdk/agent/zqsch.h"
#include "testbed/agent_sdk/sdk_state.h"

namespace qvr::testbed::agent_sdk {
namespace {

// One class serves all schedule types. The type is fixed at construction and decides whether the
// execution time may be used; the other settings are accepted for each type and stored without
// range checks.
class ScheduleImpl final : public ZQSCH::Schedule {
 public:
  explicit ScheduleImpl(long type) : type_(type) {}

  long GetType() const override { return type_; }
  ZQSCH::Schedule* Clone() const override {
    try {
      // The copy constructor carries over the type and all settings, so the clone is independent
      // of its source.
      return new ScheduleImpl(*this);
    } catch (const std::bad_alloc&) {
      Raise(ZQSTDERR_NO_MEMORY);
    }
  }

  void SetRaiseIfSkipped(bool raise) override { raiseIfSkipped_ = raise; }
  bool GetRaiseIfSkipped() const override { return raiseIfSkipped_; }

  void SetFirstExecutionTime(long seconds, long milliseconds) override {
    firstSeconds_ = seconds;
    firstMilliseconds_ = milliseconds;
  }
  void GetFirstExecutionTime(long* seconds, long* milliseconds) const override {
    if (seconds) *seconds = firstSeconds_;
    if (milliseconds) *milliseconds = firstMilliseconds_;
  }

  void SetPeriod(long period) override {
    period_ = period;
    hasPeriod_ = true;
  }
  // Gives false and leaves *period alone until SetPeriod has been called. The separate flag makes
  // a period of 0 count as set.
  bool GetPeriod(long* period) const override {
    if (!hasPeriod_) return false;
    if (period) *period = period_;
    return true;
  }

  void SetExecutionTime(long day, long hour, long minute, long second) override {
    RequireExecutionTime();
    // A daily schedule has no day, so the argument is dropped: SetExecutionTime(3, 10, 30, 0)
    // reads back as day 0, 10:30:00.
    day_ = type_ == ZQSCH::SCHEDULE_EVERYDAY ? 0 : day;
    hour_ = hour;
    minute_ = minute;
    second_ = second;
  }
  // Null outputs are skipped. Before SetExecutionTime the fields read as zeros, but a type without
  // an execution time raises here just as it does in the setter.
  void GetExecutionTime(long* day, long* hour, long* minute, long* second) const override {
    RequireExecutionTime();
    if (day) *day = day_;
    if (hour) *hour = hour_;
    if (minute) *minute = minute_;
    if (second) *second = second_;
  }

 private:
  void RequireExecutionTime() const {
    if (type_ != ZQSCH::SCHEDULE_EVERYDAY && type_ != ZQSCH::SCHEDULE_EVERYWEEK &&
        type_ != ZQSCH::SCHEDULE_EVERYMONTH)
      Raise(ZQSTDERR_NOT_IMPLEMENTED);
  }

  CountedObject<ObjectKind::Schedule> counted_;
  long type_;
  bool raiseIfSkipped_ = false;
  long firstSeconds_ = 0;
  long firstMilliseconds_ = 0;
  bool hasPeriod_ = false;
  long period_ = 0;
  long day_ = 0, hour_ = 0, minute_ = 0, second_ = 0;
};

// Owns its schedule exclusively. schedule_ is never null: construction starts with an empty
// schedule and SetSchedule refuses null, so copying may dereference it unchecked.
class TaskImpl final : public ZQSCH::Task {
 public:
  TaskImpl() : schedule_(new ScheduleImpl(ZQSCH::SCHEDULE_EMPTY)) {}
  // unique_ptr cannot be copied, so the schedule is cloned; later changes to one task's schedule
  // do not reach the other.
  TaskImpl(const TaskImpl& other)
      : schedule_(other.schedule_->Clone()), startDelta_(other.startDelta_), runOnce_(other.runOnce_) {}

  ZQSCH::Task* Clone() const override {
    CheckFailure(Operation::TaskClone);
    try {
      return new TaskImpl(*this);
    } catch (const std::bad_alloc&) {
      Raise(ZQSTDERR_NO_MEMORY);
    }
  }

  void SetSchedule(const ZQSCH::Schedule* schedule) override {
    CheckFailure(Operation::TaskSetSchedule);
    RequireArg(schedule, "pSchedule");
    // Stores a clone, so the caller keeps its own object. The clone is made before the old
    // schedule is deleted, so passing the result of GetSchedule works, and a failed clone leaves
    // the task unchanged.
    schedule_.reset(schedule->Clone());
  }
  // The task keeps ownership. Changes through this pointer alter the task directly, and the
  // pointer dies with the task or at the next SetSchedule.
  ZQSCH::Schedule* GetSchedule() override { return schedule_.get(); }

  void SetStartDelta(long milliseconds) override { startDelta_ = milliseconds; }
  long GetStartDelta() const override { return startDelta_; }

  void SetRunOnce(long runOnce) override { runOnce_ = runOnce; }
  long GetRunOnce() const override { return runOnce_; }

 private:
  CountedObject<ObjectKind::Task> counted_;
  std::unique_ptr<ZQSCH::Schedule> schedule_;
  long startDelta_ = 0;
  long runOnce_ = 0;
};

// All five creating functions share the CreateSchedule operation, so a planned failure hits
// whichever of them is called when it falls due.
ZQSCH::Schedule* NewSchedule(long type) {
  CheckFailure(Operation::CreateSchedule);
  try {
    return new ScheduleImpl(type);
  } catch (const std::bad_alloc&) {
    Raise(ZQSTDERR_NO_MEMORY);
  }
}

}  // namespace
}  // namespace qvr::testbed::agent_sdk

using namespace qvr::testbed::agent_sdk;

extern "C" {

ZQSCH::Task* ZQSCH_CreateTask() {
  CheckFailure(Operation::CreateTask);
  try {
    // The task's initial schedule is built directly, not through NewSchedule, so creating a task
    // does not count as a CreateSchedule call.
    return new TaskImpl();
  } catch (const std::bad_alloc&) {
    Raise(ZQSTDERR_NO_MEMORY);
  }
}

ZQSCH::Schedule* ZQSCH_CreateEmptySchedule() { return NewSchedule(ZQSCH::SCHEDULE_EMPTY); }
ZQSCH::Schedule* ZQSCH_CreateSecondsSchedule() { return NewSchedule(ZQSCH::SCHEDULE_SECONDS); }
ZQSCH::Schedule* ZQSCH_CreateEverydaySchedule() { return NewSchedule(ZQSCH::SCHEDULE_EVERYDAY); }
ZQSCH::Schedule* ZQSCH_CreateEveryWeekSchedule() { return NewSchedule(ZQSCH::SCHEDULE_EVERYWEEK); }
ZQSCH::Schedule* ZQSCH_CreateEveryMonthSchedule() { return NewSchedule(ZQSCH::SCHEDULE_EVERYMONTH); }

}  // extern "C"

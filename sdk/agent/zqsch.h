// The agent SDK's schedules and tasks (zqmxstd.dll).
//
// A ZQSCH::Task holds one schedule of its own (a fresh task holds an empty
// schedule) plus its start options; a ZQSCH::Schedule describes when a task
// runs. Both are plain objects owned by whoever created or cloned them and
// deleted with `delete` (their destructors are virtual); they are not
// reference-counted. SetSchedule stores a copy, so the caller keeps and
// deletes its own schedule object.
//
// Every schedule kind keeps exactly what it was given; nothing is checked or
// normalised. The execution time exists only on the every-day, every-week and
// every-month kinds: the others raise ZQSTDERR_NOT_IMPLEMENTED from
// SetExecutionTime and GetExecutionTime. The every-day schedule ignores the
// day argument and reports day 0.
//
// Threading: one thread at a time per object.
#pragma once

#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqstd.h"

namespace ZQSCH {

// What Schedule::GetType reports.
enum ScheduleType : long {
  SCHEDULE_EMPTY = 0,
  SCHEDULE_SECONDS = 1,
  SCHEDULE_EVERYDAY = 2,
  SCHEDULE_EVERYWEEK = 3,
  SCHEDULE_EVERYMONTH = 4,
};

class Schedule {
 public:
  virtual ~Schedule() {}
  virtual long GetType() const = 0;
  // A new copy of the same kind and contents, owned by the caller.
  virtual Schedule* Clone() const = 0;

  virtual void SetRaiseIfSkipped(bool raise) = 0;
  virtual bool GetRaiseIfSkipped() const = 0;

  // Seconds since 1970 and a millisecond part; a fresh schedule holds (0, 0).
  virtual void SetFirstExecutionTime(long seconds, long milliseconds) = 0;
  virtual void GetFirstExecutionTime(long* seconds, long* milliseconds) const = 0;

  // Seconds (seconds schedule), days (every day), weeks or months. A fresh
  // schedule has none: GetPeriod then gives false and leaves *period alone.
  virtual void SetPeriod(long period) = 0;
  virtual bool GetPeriod(long* period) const = 0;

  // Day of week 0 to 6 (every week) or day of month (every month), and the
  // time of day. A fresh schedule holds all zeros.
  virtual void SetExecutionTime(long day, long hour, long minute, long second) = 0;
  virtual void GetExecutionTime(long* day, long* hour, long* minute, long* second) const = 0;
};

class Task {
 public:
  virtual ~Task() {}
  // A new copy with its own copy of the schedule, owned by the caller.
  virtual Task* Clone() const = 0;

  // Stores a copy of schedule (a null schedule raises ZQSTDERR_INVALID_ARGUMENT, "pSchedule").
  virtual void SetSchedule(const Schedule* schedule) = 0;
  // The task's own schedule, owned by the task; never null.
  virtual Schedule* GetSchedule() = 0;

  // Spread of the start time, in milliseconds (0 when fresh).
  virtual void SetStartDelta(long milliseconds) = 0;
  virtual long GetStartDelta() const = 0;

  // The option of a task that runs once (0 when fresh).
  virtual void SetRunOnce(long runOnce) = 0;
  virtual long GetRunOnce() const = 0;
};

}  // namespace ZQSCH

extern "C" {

// New objects owned by the caller (delete them). Raise ZQSTDERR_NO_MEMORY when
// no memory is left.
ZQSTD_API ZQSCH::Task* ZQSCH_CreateTask();
ZQSTD_API ZQSCH::Schedule* ZQSCH_CreateEmptySchedule();
ZQSTD_API ZQSCH::Schedule* ZQSCH_CreateSecondsSchedule();
ZQSTD_API ZQSCH::Schedule* ZQSCH_CreateEverydaySchedule();
ZQSTD_API ZQSCH::Schedule* ZQSCH_CreateEveryWeekSchedule();
ZQSTD_API ZQSCH::Schedule* ZQSCH_CreateEveryMonthSchedule();

}  // extern "C"

/*
 * Checks schedules and the task that holds one. The schedule tests run the same steps over the
 * rows of kKinds, where hasExecutionTime tells whether a kind takes a day and time or raises an
 * error instead. Schedules and tasks are not reference counted: each has one owner who deletes it,
 * which is why unique_ptr holds them. A task keeps a copy of the schedule it is given and lends
 * out that copy.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "sdk/agent/zqsch.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

// What the loops need to know about one kind of schedule. A kind added to kKinds is run through
// all three of them.
struct Kind {
  const char* name;
  ZQSCH::Schedule* (*create)();
  long type;
  bool hasExecutionTime;
};
const Kind kKinds[] = {
    {"empty", ZQSCH_CreateEmptySchedule, ZQSCH::SCHEDULE_EMPTY, false},
    {"seconds", ZQSCH_CreateSecondsSchedule, ZQSCH::SCHEDULE_SECONDS, false},
    {"everyday", ZQSCH_CreateEverydaySchedule, ZQSCH::SCHEDULE_EVERYDAY, true},
    {"everyweek", ZQSCH_CreateEveryWeekSchedule, ZQSCH::SCHEDULE_EVERYWEEK, true},
    {"everymonth", ZQSCH_CreateEveryMonthSchedule, ZQSCH::SCHEDULE_EVERYMONTH, true},
};

TEST(Schedule, AFreshScheduleOfEachKindHasItsTypeAndNothingSet) {
  for (const Kind& k : kKinds) {
    std::unique_ptr<ZQSCH::Schedule> s(k.create());
    EXPECT_EQ(k.type, s->GetType()) << k.name;
    EXPECT_FALSE(s->GetRaiseIfSkipped()) << k.name;
    // With no period set, GetPeriod returns false and leaves the out value alone.
    // GetFirstExecutionTime has no such result and writes zeros.
    long period = -1;
    EXPECT_FALSE(s->GetPeriod(&period)) << k.name;
    EXPECT_EQ(-1, period) << k.name;
    long sec = -1, ms = -1;
    s->GetFirstExecutionTime(&sec, &ms);
    EXPECT_EQ(0, sec) << k.name;
    EXPECT_EQ(0, ms) << k.name;
  }
}

TEST(Schedule, EachKindKeepsWhatItWasBuiltWithAndSoDoesItsClone) {
  for (const Kind& k : kKinds) {
    std::unique_ptr<ZQSCH::Schedule> s(k.create());
    s->SetRaiseIfSkipped(true);
    s->SetFirstExecutionTime(1767225600, 0);
    s->SetPeriod(300);
    if (k.hasExecutionTime) s->SetExecutionTime(5, 9, 30, 15);
    std::unique_ptr<ZQSCH::Schedule> copies[] = {nullptr, nullptr};
    copies[0].reset(s->Clone());
    // The source is checked along with its clone, so cloning must not disturb it.
    for (ZQSCH::Schedule* c : {s.get(), copies[0].get()}) {
      EXPECT_EQ(k.type, c->GetType()) << k.name;
      EXPECT_TRUE(c->GetRaiseIfSkipped()) << k.name;
      // ms starts at -1 so that the expected 0 shows it was written.
      long sec = 0, ms = -1, period = 0;
      c->GetFirstExecutionTime(&sec, &ms);
      EXPECT_EQ(1767225600, sec) << k.name;
      EXPECT_EQ(0, ms) << k.name;
      EXPECT_TRUE(c->GetPeriod(&period)) << k.name;
      EXPECT_EQ(300, period) << k.name;
      if (!k.hasExecutionTime) continue;
      long day = -1, h = -1, m = -1, sc = -1;
      c->GetExecutionTime(&day, &h, &m, &sc);
      // An everyday schedule does not keep the day: 5 went in and 0 comes out, while the weekly
      // and monthly kinds give 5 back.
      EXPECT_EQ(k.type == ZQSCH::SCHEDULE_EVERYDAY ? 0 : 5, day) << k.name;
      EXPECT_EQ(9, h) << k.name;
      EXPECT_EQ(30, m) << k.name;
      EXPECT_EQ(15, sc) << k.name;
    }
  }
}

TEST(Schedule, KindsWithoutAnExecutionTimeRaiseNotImplemented) {
  for (const Kind& k : kKinds) {
    if (k.hasExecutionTime) continue;
    std::unique_ptr<ZQSCH::Schedule> s(k.create());
    // One variable serves as all four out values, and -1 afterwards shows that none was written
    // before the throw.
    long day = -1;
    EXPECT_EQ(ZQSTDERR_NOT_IMPLEMENTED, Catch([&] { s->SetExecutionTime(1, 2, 3, 4); }).code) << k.name;
    EXPECT_EQ(ZQSTDERR_NOT_IMPLEMENTED, Catch([&] { s->GetExecutionTime(&day, &day, &day, &day); }).code)
        << k.name;
    EXPECT_EQ(-1, day) << k.name;
  }
}

TEST(Task, AFreshTaskHoldsAnEmptyScheduleAndNoOptions) {
  std::unique_ptr<ZQSCH::Task> task(ZQSCH_CreateTask());
  // A task without a chosen schedule holds an empty one and not null.
  ASSERT_NE(nullptr, task->GetSchedule());
  EXPECT_EQ(ZQSCH::SCHEDULE_EMPTY, task->GetSchedule()->GetType());
  EXPECT_EQ(0, task->GetStartDelta());
  EXPECT_EQ(0, task->GetRunOnce());
}

TEST(Task, KeepsItsOwnCopyOfTheSchedule) {
  std::unique_ptr<ZQSCH::Task> task(ZQSCH_CreateTask());
  // A raw pointer, because the schedule is deleted in the middle of the test.
  ZQSCH::Schedule* schedule = ZQSCH_CreateEveryWeekSchedule();
  schedule->SetExecutionTime(2, 8, 0, 0);
  task->SetSchedule(schedule);
  delete schedule;  // the caller's object goes; the task's copy stays

  // The pointer is only lent; the task still owns the schedule and the caller must not delete it.
  ZQSCH::Schedule* held = task->GetSchedule();
  EXPECT_EQ(ZQSCH::SCHEDULE_EVERYWEEK, held->GetType());
  long day = 0, h = 0, m = 0, s = 0;
  held->GetExecutionTime(&day, &h, &m, &s);
  EXPECT_EQ(2, day);
  EXPECT_EQ(8, h);
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, Catch([&] { task->SetSchedule(nullptr); }).code);
  // The refused null leaves the earlier copy in place, at the same address.
  EXPECT_EQ(held, task->GetSchedule());
}

TEST(Task, CloneCopiesOptionsAndScheduleIndependently) {
  std::unique_ptr<ZQSCH::Task> task(ZQSCH_CreateTask());
  std::unique_ptr<ZQSCH::Schedule> seconds(ZQSCH_CreateSecondsSchedule());
  seconds->SetPeriod(3600);
  task->SetSchedule(seconds.get());
  task->SetStartDelta(30000);
  task->SetRunOnce(1);

  std::unique_ptr<ZQSCH::Task> copy(task->Clone());
  // Changes the original task's schedule after the cloning: it now says 60, and the copy must
  // still say 3600.
  task->GetSchedule()->SetPeriod(60);
  EXPECT_NE(task->GetSchedule(), copy->GetSchedule());
  long period = 0;
  EXPECT_TRUE(copy->GetSchedule()->GetPeriod(&period));
  EXPECT_EQ(3600, period);
  EXPECT_EQ(30000, copy->GetStartDelta());
  EXPECT_EQ(1, copy->GetRunOnce());
}

}  // namespace
}  // namespace qvr::test

// Conversion of a task's schedule between the product's cTaskSchedule and the
// agent's ZQSCH::Task with its schedule and the few schedule values of the
// task and task-info Params, in both directions, and the two trace helpers
// the conversion writes its steps with.
//
// The product keeps firstrun as local wall-clock time encoded as if it were
// UTC (09:30 local is stored as 09:30 UTC of that date); the agent's times are
// real times. Local time comes from the C run-time and its time-zone state
// (set up when the module is initialised); "now" comes from the project's
// clock.
//
// Neither direction reports failure: a missing or mistyped agent value
// leaves its product field as it was. Errors of the agent SDK itself (no
// memory) pass through to the caller.
//
// Threads: any thread; the C run-time's localtime and gmtime buffers are
// per thread under msvcrt. The Params, task and record are used by one thread
// at a time.
#pragma once

#include <cstdint>

#include "common/records/task_records.h"
#include "sdk/agent/zqpar.h"
#include "sdk/agent/zqsch.h"

// Product to agent: a new task (stored in *task, owned by the caller) with
// the schedule the record describes, and the schedule values added to the
// task Params and the task-info Params. taskType may be null.
void VeldaShedule2MxcShedule(ZQPAR::Params* taskParams, ZQPAR::Params* taskInfoParams, const cTaskSchedule& schedule,
                             ZQSCH::Task** task, const wchar_t* taskType);

// Agent to product: the record changed to what the agent's task, task Params
// and task-info Params say. Either Params may be null; values are read, never
// deleted. A null task leaves the record as it was.
void MxcShedule2VeldaShedule(ZQPAR::Params* taskParams, ZQPAR::Params* taskInfoParams, ZQSCH::Task* task,
                             const wchar_t* taskType, cTaskSchedule& schedule);

// Traces the schedule's fields at level 500 under the label, then its first
// and last run times.
void DumpTaskSchedule(const wchar_t* label, const cTaskSchedule& schedule);

// Traces the local broken-down form of a time (seconds since 1970) under the
// label at the given level.
void TraceScheduleTime(const char* label, int32_t time, uint32_t level);

namespace qvr::tasks {

// The real time of a stored firstrun: the instant whose local wall clock its
// fields are. A wall clock that occurs twice is its first occurrence; one in
// the hour a spring day skips is taken with the offset before the change, so
// it comes later by the gap. Saturated at the ends of the agent's 32-bit
// seconds.
int32_t StoredTimeToRealTime(int64_t stored);

// The stored form of a real time: its local wall-clock fields encoded as UTC,
// in 64 bits (a zone east of UTC takes the last seconds of 2038 past the
// 32-bit range).
int64_t RealTimeToStoredTime(int32_t real);

}  // namespace qvr::tasks

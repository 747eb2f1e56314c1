// Conversion of a product task (a cProfileEx profile) into what the agent
// sees of a task (type, ZQSCH::Task, task Params, task-info Params) and back,
// with the task's account: the product keeps the password in its own
// protected form (the crypto helper behind ZQParamsController::CryptString),
// the agent receives and sends it protected by the agent SDK's local data
// protection.
//
// The clear password only ever lives in framework heap blocks (record
// strings) or in agent SDK blocks, and each of them is zero-filled over its
// whole capacity before it is released or reused.
//
// Nothing here reports failure: a field the converter cannot take stays out
// of the record (or in the Params); a password that cannot be recovered or
// protected is not passed on. Errors raised by the agent SDK pass to the
// caller, and no out-value has been written when they do.
//
// Threads: the caller's; the profile and Params are used by one thread at a
// time.
#pragma once

#include <string>

#include "common/converter.h"
#include "common/records/profile_records.h"
#include "common/records/task_records.h"
#include "sdk/agent/zqpar.h"
#include "sdk/agent/zqsch.h"

namespace qvr::tasks {

// What the conversion needs of the product link.
class TaskConversionLink {
 public:
  // The link's protected-string service; null without a product link.
  virtual ZQParamsController* Controller() = 0;
  // The name the agent shows for a profile: its display name when set,
  // else the localized name of its name.
  virtual std::wstring DisplayName(const cProfileBase& profile) = 0;

 protected:
  ~TaskConversionLink() = default;
};

// Product to agent. The profile's name is shortened in place at its first
// "$". On return the caller owns the type string (agent SDK allocation), the
// task and one reference to each Params; the out-values are written only
// then.
void FillAgentTaskParams(TaskConversionLink& link, cProfileEx& profile, wchar_t** type, ZQSCH::Task** task,
                         ZQPAR::Params** params, ZQPAR::Params** info);

// Agent to product. Both Params are changed in place (values the record
// took are deleted, empty sub-Params pruned); the two out-values receive
// clones of what is left, and group whether the info marks a group task.
void FillProductTaskFromAgent(TaskConversionLink& link, cProfileEx& profile, const wchar_t* taskId,
                              const wchar_t* taskType, ZQSCH::Task* task, ZQPAR::Params* params, ZQPAR::Params* info,
                              ZQPAR::Params** unusedParams, ZQPAR::Params** remainingInfo, bool* group);

// The account into the task Params: "zqprts-TaskAccountUser" and, when the
// product's password can be recovered and protected for the agent,
// "zqprts-TaskAccountPassword".
void SavePassword(ZQParamsController* controller, const cTaskRunAs& account, ZQPAR::Params* params);

// The account from the task Params, the password in the product's protected
// form (emptied when the product cannot protect it).
void LoadPassword(ZQParamsController* controller, cTaskRunAs& account, ZQPAR::Params* params);

}  // namespace qvr::tasks

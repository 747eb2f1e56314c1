/*
 * Translates one task between the product's profile record and the agent's type, schedule task,
 * Params and info. In both directions the converter moves the record's fields first; the account,
 * schedule and display values are then handled separately. A password changes protection on the
 * way, between the controller's CryptString and the agent's ZQMXPWD, and the buffers that hold
 * clear text in between are wiped. Reading from the agent consumes the values the record takes,
 * and copies of what remains go back to the caller.
 */
#include "connector/tasks/task_record_conversion.h"

#include <windows.h>

#include <memory>

#include "common/params_helpers.h"
#include "common/records/framework_binding.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/tasks/task_schedule_conversion.h"
#include "sdk/agent/zqmxpwd.h"
#include "sdk/agent/zqstd.h"

namespace qvr::tasks {
namespace {

constexpr uint32_t kFlagInvisible = 0x2;
constexpr uint32_t kFlagCannotBeDeleted = 0x4;
constexpr uint32_t kFlagGroup = 0x10;
constexpr long kSubtypeNoSchedule = 0x100;
constexpr int32_t kCodePageUtf16 = 1200;

// V selects the CreateValue overload through the type of the out pointer, so the same long can
// become an IntValue or a DateTimeValue. The created reference is released when the holder goes
// out of scope.
template <class V, class T>
void SetValue(ZQPAR::Params* params, const wchar_t* name, T value) {
  SdkPtr<V> created;
  V* raw = nullptr;
  ZQPAR::CreateValue(value, &raw);
  created.Attach(raw);
  params->SetValue(name, created.get());
}

void SetBinary(ZQPAR::Params* params, const wchar_t* name, const void* data, unsigned long size) {
  SdkPtr<ZQPAR::BinaryValue> created;
  ZQPAR::BinaryValue* raw = nullptr;
  ZQPAR::CreateValue(data, size, &raw);
  created.Attach(raw);
  params->SetValue(name, created.get());
}

// The caller owns the clone's reference; both uses hand it straight to an SdkPtr.
ZQPAR::Params* CloneParams(ZQPAR::Params* params) {
  ZQPAR::Params* clone = nullptr;
  params->Clone(&clone);
  return clone;
}

// An agent SDK block that held clear text: wiped before it is freed.
struct UnprotectedBlock {
  void* data = nullptr;
  unsigned long size = 0;
  // Wiping must come before Free, since the block is no longer ours afterwards. Null data means
  // nothing was unprotected.
  ~UnprotectedBlock() {
    if (data == nullptr) return;
    ::SecureZeroMemory(data, size);
    ZQMXPWD::Free(data);
  }
};

// A record string that holds a clear password for a while.
struct ClearText {
  cRecString text;
  ~ClearText() { SecureClear(text); }
};

}  // namespace

void SavePassword(ZQParamsController* controller, const cTaskRunAs& account, ZQPAR::Params* params) {
  // A zero field1 marks a record without an account, so neither user nor password is written.
  if (account.field1 == 0) return;
  SetValue<ZQPAR::StringValue>(params, L"zqprts-TaskAccountUser", account.account.c_str());
  ClearText copy;
  bool recovered = true;
  // Works on a copy, because CryptString changes its text in place and the record must keep the
  // protected form.
  if (copy.text.assign(account.password, 0, qvr::records::kWholeText) < 0) recovered = false;
  if (recovered && !copy.text.empty()) {
    // What the product keeps is its protected form: sending that as if it
    // were the password would have it protected a second time on the way
    // back.
    recovered = controller != nullptr && controller->CryptString(copy.text, false, false);
    if (!recovered) {
      Trace(g_root, 300,
            "CNV\tCTaskSettingsSynchronizerImpl::SavePassword. The product could not recover the account password; "
            "no password is sent.");
    }
  }
  Trace(g_root, 400, "CNV\tCTaskSettingsSynchronizerImpl::SavePassword. (get task)");
  // The user name has already been written, so the agent can receive an account without a
  // password.
  if (!recovered || copy.text.empty()) return;
  void* blob = nullptr;
  unsigned long blobSize = 0;
  // The size is in bytes and leaves out the terminator: with two-byte wchar_t, 8 characters are
  // passed as 16 bytes. LoadPassword divides by the same unit size.
  if (ZQMXPWD::ProtectDataLocally(copy.text.m_buffer, copy.text.length() * sizeof(wchar_t), &blob, &blobSize) != 0)
    return;
  // Frees the blob even when SetBinary throws.
  struct Freed {
    void* block;
    ~Freed() { ZQMXPWD::Free(block); }
  } freed{blob};
  SetBinary(params, L"zqprts-TaskAccountPassword", blob, blobSize);
}

void LoadPassword(ZQParamsController* controller, cTaskRunAs& account, ZQPAR::Params* params) {
  // The old password is wiped before the whole account is reset, as plain assignment need not
  // clear its buffer.
  SecureClear(account.password);
  account = cTaskRunAs();
  SdkPtr<ZQPAR::Value> user;
  user.Attach(params_helpers::GetValueOfType(params, L"zqprts-TaskAccountUser", ZQPAR::STRING_T));
  if (user) account.account = static_cast<ZQPAR::StringValue*>(user.get())->GetValue();
  SdkPtr<ZQPAR::Value> password;
  password.Attach(params_helpers::GetValueOfType(params, L"zqprts-TaskAccountPassword", ZQPAR::BINARY_T));
  auto* blob = static_cast<ZQPAR::BinaryValue*>(password.get());
  if (blob != nullptr && blob->GetSize() != 0) {
    UnprotectedBlock clear;
    if (ZQMXPWD::UnprotectData(blob->GetData(), blob->GetSize(), &clear.data, &clear.size) == 0) {
      // Whole UTF-16 units only: an odd last byte is not part of the text.
      const uint32_t units = static_cast<uint32_t>(clear.size / sizeof(wchar_t));
      const wchar_t* text = static_cast<const wchar_t*>(clear.data);
      // Unit by unit into a buffer reserved once: no import buffer of the
      // framework ever holds the clear text.
      if (units != 0 && account.password.reserve(units) >= 0) {
        for (uint32_t i = 0; i < units; ++i) account.password.append(text[i]);
      }
    }
  }
  Trace(g_root, 400, "CNV\tCTaskSettingsSynchronizerImpl::LoadPassword. (put task)");
  if (!account.password.empty()) {
    // The true here asks for protection, where SavePassword passes false to recover the text.
    // After this step the record holds the protected form or nothing.
    if (controller == nullptr || !controller->CryptString(account.password, true, false)) {
      // Never kept unprotected in the record.
      SecureClear(account.password);
    }
  }
  // Depends on the account name alone: an account whose password could not be restored still
  // counts as present. SavePassword tests this field first.
  account.field1 = account.account.empty() ? 0 : 1;
}

// The out pointers are set in the last lines, after everything that can throw. Until then the
// holders own the parts, so an error releases them and leaves the caller's pointers as they were.
// The profile itself is changed: its name may be shortened.
void FillAgentTaskParams(TaskConversionLink& link, cProfileEx& profile, wchar_t** type, ZQSCH::Task** task,
                         ZQPAR::Params** params, ZQPAR::Params** info) {
  SdkWString typeText(ZQSTD_AllocWSTR(profile.type.c_str()));
  // Cuts the name at the first "$", which drops the suffix NewTaskId adds: "Scan$ty000012" becomes
  // "Scan". A name without "$" stays whole.
  const uint32_t dollar = profile.name.FindFirstOf("$", 0, qvr::records::kWholeText);
  if (dollar != qvr::records::kNotFound) profile.name.assign(profile.name, 0, dollar);

  SdkPtr<ZQPAR::Params> taskParams;
  ZQPAR_CreateParams(taskParams.Receive());
  {
    ZQParams context(taskParams.get(), 0, link.Controller(), &profile.cfg.unsupportedFields);
    context.Serialize(&profile, kSerIdBase);
  }
  // Either sign is enough: a profile that is not a task is hidden from the agent even without the
  // invisible flag.
  if (profile.notATask != 0 || (profile.flags & kFlagInvisible) != 0)
    SetValue<ZQPAR::BoolValue>(taskParams.get(), L"ZQPRCI_TASK_INVISIBLE", true);

  SdkPtr<ZQPAR::Params> taskInfo;
  ZQPAR_CreateParams(taskInfo.Receive());
  SetValue<ZQPAR::StringValue>(taskInfo.get(), L"DisplayName", link.DisplayName(profile).c_str());
  SetValue<ZQPAR::DateTimeValue>(taskInfo.get(), L"PRTS_TASK_CREATION_DATE", static_cast<long>(profile.creationDate));
  SetValue<ZQPAR::BoolValue>(taskInfo.get(), L"PRTS_TASK_ENABLED", true);
  if ((profile.flags & kFlagCannotBeDeleted) != 0)
    SetValue<ZQPAR::BoolValue>(taskInfo.get(), L"zqprts-TaskCannotBeDeleted", true);
  // The value is 0, but its presence is what counts: FillProductTaskFromAgent tests for the name
  // alone.
  if ((profile.flags & kFlagGroup) != 0) SetValue<ZQPAR::IntValue>(taskInfo.get(), L"PRTS_TASK_GROUPID", 0L);

  SavePassword(link.Controller(), profile.cfg.runAs, taskParams.get());

  std::unique_ptr<ZQSCH::Task> agentTask;
  if (profile.noSchedule == 0) {
    ZQSCH::Task* made = nullptr;
    VeldaShedule2MxcShedule(taskParams.get(), taskInfo.get(), profile.cfg.schedule, &made, typeText.get());
    agentTask.reset(made);
  } else {
    // The agent still gets a task object when the profile has no schedule; the empty schedule and
    // the subtype in the info tell it so.
    std::unique_ptr<ZQSCH::Schedule> empty(ZQSCH_CreateEmptySchedule());
    agentTask.reset(ZQSCH_CreateTask());
    agentTask->SetSchedule(empty.get());
    SetValue<ZQPAR::IntValue>(taskInfo.get(), L"zqprts-TaskScheduleSubtype", kSubtypeNoSchedule);
  }

  *type = typeText.Detach();
  *task = agentTask.release();
  *params = taskParams.Detach();
  *info = taskInfo.Detach();
}

void FillProductTaskFromAgent(TaskConversionLink& link, cProfileEx& profile, const wchar_t* taskId,
                              const wchar_t* taskType, ZQSCH::Task* task, ZQPAR::Params* params, ZQPAR::Params* info,
                              ZQPAR::Params** unusedParams, ZQPAR::Params** remainingInfo, bool* group) {
  // Decided before the conversion, because only a group task collects the fields its record does
  // not support.
  const bool isGroup = info->HasValue(L"PRTS_TASK_GROUPID");
  *group = isGroup;
  {
    ZQParams context(params, ZQParams::kFlagConsume, link.Controller(),
                     isGroup ? &profile.cfg.unsupportedFields : nullptr);
    cSerializable* record = &profile;
    context.Deserialize(&record, kSerIdBase);
  }
  // Set after Deserialize so that the caller's id and type win over whatever the Params carried
  // for these fields.
  profile.name = taskId;
  profile.type = taskType;
  profile.kind = 4;
  profile.flags = 1;
  cSerializable* settings = profile.cfg.settings.get();
  // An unset or base-class id is replaced by the id of the settings object actually read; a more
  // specific one is kept.
  if (settings != nullptr && (profile.field16 == kSerIdBase || profile.field16 == 0))
    profile.field16 = settings->GetSerId();
  SdkPtr<ZQPAR::Value> displayName;
  displayName.Attach(params_helpers::GetValueOfType(info, L"DisplayName", ZQPAR::STRING_T));
  if (displayName) profile.displayName = static_cast<ZQPAR::StringValue*>(displayName.get())->GetValue();
  SdkPtr<ZQPAR::Value> created;
  created.Attach(params_helpers::GetValueOfType(info, L"PRTS_TASK_CREATION_DATE", ZQPAR::DATETIME_T));
  if (created)
    profile.creationDate = static_cast<uint32_t>(static_cast<ZQPAR::DateTimeValue*>(created.get())->GetValue());
  // Added after the flags were reset to 1, so a group task ends with 0x11.
  if (isGroup) profile.flags |= kFlagGroup;

  // Must follow Deserialize, since it resets the account and would otherwise be overwritten by the
  // record's fields.
  LoadPassword(link.Controller(), profile.cfg.runAs, params);
  // The noSchedule tested here comes from the record just read, so the schedule cannot be
  // converted earlier.
  if (profile.noSchedule == 0) MxcShedule2VeldaShedule(params, info, task, taskType, profile.cfg.schedule);

  // Consuming values can leave empty sub-Params behind. They are removed before cloning, so that
  // the copy holds real leftovers instead of hollow structure.
  ZQParams(params, 0).RemoveEmptySubParams();
  SdkPtr<ZQPAR::Params> leftParams;
  leftParams.Attach(CloneParams(params));
  ZQParams(info, 0).RemoveEmptySubParams();
  SdkPtr<ZQPAR::Params> leftInfo;
  leftInfo.Attach(CloneParams(info));
  *unusedParams = leftParams.Detach();
  *remainingInfo = leftInfo.Detach();
}

}  // namespace qvr::tasks

/*
 * Serves the agent's task operations by translating between product profiles and the agent's type,
 * task, Params and info objects. A read queries the profile, swaps settings for the special
 * profiles, converts the result and hands it over last. A write starts from the profile the
 * product already has, lets the conversion fill in the agent's data, reverses the read-side swaps
 * and then applies or adds the profile. GetTask, PutTask and DeleteTask share m_cache under
 * m_cacheLock; PutTask fills it once the product has taken the write, and DeleteTask empties it.
 */
#include "connector/entry/task_settings_synchronizer.h"

#include <cwchar>
#include <string>
#include <vector>

#include "common/barriers.h"
#include "common/converter.h"
#include "common/records/app_control_records.h"
#include "common/records/framework_binding.h"
#include "common/records/hips_records.h"
#include "common/records/profile_records.h"
#include "common/records/task_records.h"
#include "common/records/updater_records.h"
#include "common/reference_address.h"
#include "common/sdk_text_helpers.h"
#include "connector/product_link/product_connector.h"
#include "connector/product_link/profile_tree_helpers.h"
#include "connector/tasks/task_record_conversion.h"

namespace {

constexpr uint32_t kTaskProfileMask = 0xB7;
constexpr uint32_t kApplyFlags = 0x1000000;
constexpr uint32_t kConvertedFieldBit = 0x20;
// A profile takes the cLocalMobileSettings route only when it has this kind and the type "updater"
// as well; updaters of another kind are converted with the settings they have.
constexpr int32_t kUpdaterKind = 4;

// GetTask, PutTask and DeleteTask all consult this list, so adding an id changes all three at
// once. Names are compared whole: "EntAppControllerService" is cached while "EntAppControl" is
// not.
const wchar_t* const kProfilesWithIssues[] = {L"NetWatch", L"Firewall", L"SW2U", L"EntAppControllerService"};

// The conversion's view of the product link.
class LinkForConversion final : public qvr::tasks::TaskConversionLink {
 public:
  // Keeps a reference only, so it must not outlive the connector; both users build it on the stack
  // while they hold the product link.
  explicit LinkForConversion(CProductConnector& link) : m_link(link) {}
  ZQParamsController* Controller() override { return &m_link; }
  std::wstring DisplayName(const cProfileBase& profile) override {
    // A profile without a localized name gives an empty string, because a std::wstring must not be
    // built from null.
    const wchar_t* name = m_link.GetProfileLocalizedName(profile);
    return name != nullptr ? name : L"";
  }

 private:
  CProductConnector& m_link;
};

// An empty holder answers false, so a true result also tells the caller that the settings pointer
// may be cast and dereferenced.
bool SettingsBasedOn(const cProfile& profile, uint32_t serid) {
  const cSerializable* settings = profile.cfg.settings.get();
  return settings != nullptr && settings->IsBasedOn(serid);
}

struct SdkStringFree {
  // Text from ZQSTD_AllocWSTR has to go back through the SDK's own free function; the default
  // deleter of unique_ptr would use the wrong heap routine.
  void operator()(wchar_t* text) const { ZQSTD_FreeWSTR(text); }
};

// Owns what an operation builds for the agent until it hands it over.
struct AgentTaskParts {
  // Ownership leaves these members only through release() or Detach(), so an exception before the
  // handover frees whatever has been built so far.
  std::unique_ptr<wchar_t, SdkStringFree> type;
  std::unique_ptr<ZQSCH::Task> task;
  SdkPtr<ZQPAR::Params> params;
  SdkPtr<ZQPAR::Params> info;
};

}  // namespace

bool CTaskSettingsSynchronizerImpl::IsProfileWithIssues(const wchar_t* taskId) {
  if (taskId == nullptr) return false;
  for (const wchar_t* name : kProfilesWithIssues)
    if (std::wcscmp(name, taskId) == 0) return true;
  return false;
}

bool CTaskSettingsSynchronizerImpl::QueryInterface(const char* name, void** ppObject) {
  return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::TaskSettingsSynchronizer2", this}});
}

void CTaskSettingsSynchronizerImpl::GetTasksList(ZQSTD::TYWSTRARR& tasks) {
  qvr::barriers::RaiseToAgent([&] {
    // The caller across the interface can pass a null pointer where the signature shows a
    // reference, so the address is tested before tasks is used.
    if (qvr::ReferenceAddress(tasks) == nullptr) QVR_RAISE_INVALID_ARGUMENT("tasks");
    // The result is given a name so that it lives to the end of the lambda; as a discarded
    // temporary it would be gone before m_pConnector is first used.
    const auto linkHold = RequireProductLink();
    // The ids are gathered in a local array and moved out last, so a failed listing leaves the
    // agent's array untouched.
    SdkWStringArray ids;
    if (!m_pConnector->GetSectionsList(1, ids.get(), nullptr)) QVR_RAISE_AGENT_ERROR(ZQSTDERR_PRODUCT_UNAVAILABLE);
    Trace(g_root, 400, "CON\tTask::GetTasksList. tasks: %d (%S)", static_cast<int>(ids.Count()),
          JoinStringArray(ids.get()).c_str());
    ids.MoveTo(tasks);
  });
}

bool CTaskSettingsSynchronizerImpl::GetCachedTask(const std::wstring& id, wchar_t** taskType, ZQSCH::Task** task,
                                                  ZQPAR::Params** params, ZQPAR::Params** info) {
  // Held while cloning too, so PutTask cannot replace the entry and DeleteTask cannot erase it
  // while its objects are being copied.
  qvr::LockGuard guard(m_cacheLock);
  auto it = m_cache.find(id);
  if (it == m_cache.end()) return false;
  Trace(g_root, 400, "CON\tTask::GetTask: Using cache");
  const CachedTask& cached = it->second;
  // Everything is copied before anything is handed over, so a failed copy
  // leaves the agent's out-values alone.
  AgentTaskParts parts;
  parts.type.reset(ZQSTD_AllocWSTR(cached.type.c_str()));
  // PutTask accepts a null task, so an entry can lack one; the task out-value then keeps what the
  // caller had in it.
  if (cached.task) parts.task.reset(cached.task->Clone());
  if (cached.params) cached.params->Clone(parts.params.Receive());
  if (cached.info) cached.info->Clone(parts.info.Receive());
  *taskType = parts.type.release();
  if (parts.task) {
    *task = parts.task.release();
    Trace(g_root, 400, "CON\tTask::GetTask: cache 1 OK");
  } else {
    Trace(g_root, 400, "CON\tTask::GetTask: cache 1 not found");
  }
  if (parts.params) {
    *params = parts.params.Detach();
    Trace(g_root, 400, "CON\tTask::GetTask: cache 2 OK");
  } else {
    Trace(g_root, 400, "CON\tTask::GetTask: cache 2 not found");
  }
  if (parts.info) {
    *info = parts.info.Detach();
    Trace(g_root, 400, "CON\tTask::GetTask: cache 3 OK");
  } else {
    Trace(g_root, 400, "CON\tTask::GetTask: cache 3 not found");
  }
  // True means the id was found, even if a part was absent from the entry; GetTask then returns
  // without asking the product.
  return true;
}

// Runs between the product query and the conversion, because it changes the settings record that
// the conversion reads. It selects by the name the product returned in the profile, and an error
// raised here leaves the agent's out-values unset.
void CTaskSettingsSynchronizerImpl::ApplySpecialReads(const std::wstring& id, cProfileEx& profile) {
  if (profile.name == "HipsTask") {
    // Whatever the product put in the holder makes way for the local record.
    profile.cfg.settings.Recreate(cYvHipsTaskLocalSettings::eSerId);
    cSerializable* created = profile.cfg.settings.get();
    // Guards the cast below. If the holder is empty or has another record type, the "Hips" profile
    // is not read and the conversion gets the profile as it stands.
    if (created == nullptr || !created->IsBasedOn(cYvHipsTaskLocalSettings::eSerId)) return;
    CHipsSettings hips;
    if (!m_pConnector->GetProfileInfo("Hips", &hips)) {
      Trace(g_root, 300, "CON\tTask::GetTask. Failed to get cYvHipsTaskLocalSettings.");
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_PRODUCT_UNAVAILABLE);
    }
    static_cast<cYvHipsTaskLocalSettings*>(created)->ReadFromHips(hips);
    return;
  }
  if (profile.name == "SW_PDM") {
    // Empties the local copy only; nothing is written to the product on a read.
    profile.profiles.Clear();
    return;
  }
  if (profile.name == "EntAppControl") {
    // The agent is shown a default-constructed record in place of the product's values.
    // ApplySpecialWrites queries this profile again before a write, so the defaults are not meant
    // to travel back.
    if (SettingsBasedOn(profile, cEntAppControlSettings::eSerId)) {
      cEntAppControlSettings defaults;
      profile.cfg.settings.assign(&defaults);
    }
    return;
  }
  if (profile.type == "updater" && profile.kind == kUpdaterKind) {
    cLocalMobileSettings stored;
    const velda::result_t r = m_pConnector->GetStoredLocalMobileSettings(profile.name.c_str(), &stored);
    // The stored record is required: without it the read fails as "not found" even though the
    // profile itself was read.
    if (velda::Failed(r)) {
      Trace(g_root, 300, "CON\tTask::GetTask %S failed. [UPD] Failed to get LocalMobileSettings, %terr", id.c_str(), r);
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_OBJECT_NOT_FOUND);
    }
    profile.cfg.settings.assign(&stored);
    // Goes together with the settings assignment: here and in both updater swaps in PutTask,
    // field16 receives the id of the record type just assigned.
    profile.field16 = cLocalMobileSettings::eSerId;
    Trace(g_root, 500, "CON\tTask::GetTask %S. [UPD] LocalMobileSettings retreived.", id.c_str());
  }
}

void CTaskSettingsSynchronizerImpl::GetTask(const wchar_t* taskId, wchar_t** taskType, ZQSCH::Task** task,
                                            ZQPAR::Params** params, ZQPAR::Params** info) {
  qvr::barriers::RaiseToAgent([&] {
    if (taskType == nullptr) QVR_RAISE_INVALID_ARGUMENT("taskType");
    if (task == nullptr) QVR_RAISE_INVALID_ARGUMENT("task");
    if (params == nullptr) QVR_RAISE_INVALID_ARGUMENT("params");
    if (info == nullptr) QVR_RAISE_INVALID_ARGUMENT("info");
    const auto linkHold = RequireProductLink();
    const std::wstring id = taskId != nullptr ? taskId : L"";
    Trace(g_root, 400, "CON\tTask::GetTask. %S", id.c_str());
    // Reads do not fill the cache, so until this object has completed a PutTask for such an id,
    // the product answers it as it does any other.
    if (IsProfileWithIssues(id.c_str())) {
      Trace(g_root, 400, "CON\tTask::GetTask: Profile with issues detected");
      if (GetCachedTask(id, taskType, task, params, info)) return;
      Trace(g_root, 400, "CON\tTask::GetTask: Cache not found");
    }
    cProfileEx profile(kTaskProfileMask);
    const std::string narrowId = ConverterW2A(id.c_str());
    if (!m_pConnector->QueryProfileInfo(narrowId.c_str(), &profile)) {
      Trace(g_root, 300, "CON\tTask::GetTask %S failed.", id.c_str());
      // A failed query has two meanings: with the task manager alive the id is unknown, otherwise
      // the product could not answer at all.
      QVR_RAISE_AGENT_ERROR(m_pConnector->IsTaskManagerAlive() ? ZQSTDERR_OBJECT_NOT_FOUND
                                                               : ZQSTDERR_PRODUCT_UNAVAILABLE);
    }
    ApplySpecialReads(id, profile);

    LinkForConversion link(*m_pConnector);
    // The conversion reports through raw pointers. They start as null and go into parts directly
    // after the call, so that an exception from the tracing below still frees them.
    wchar_t* type = nullptr;
    ZQSCH::Task* made = nullptr;
    ZQPAR::Params* taskParams = nullptr;
    ZQPAR::Params* taskInfo = nullptr;
    qvr::tasks::FillAgentTaskParams(link, profile, &type, &made, &taskParams, &taskInfo);
    AgentTaskParts parts;
    parts.type.reset(type);
    parts.task.reset(made);
    parts.params.Attach(taskParams);
    parts.info.Attach(taskInfo);
    ZQParams::Trace(id.c_str(), L"get_task", parts.params.get());
    ZQParams::Trace(id.c_str(), L"get_info", parts.info.get());
    *taskType = parts.type.release();
    *task = parts.task.release();
    *params = parts.params.Detach();
    *info = parts.info.Detach();
  });
}

// The last change to the profile before PutTask writes it, and it has to follow the conversion,
// whose results it moves elsewhere or replaces.
void CTaskSettingsSynchronizerImpl::ApplySpecialWrites(const std::string& narrowId, cProfileEx& profile) {
  if (profile.name == "HipsTask") {
    if (SettingsBasedOn(profile, cYvHipsTaskLocalSettings::eSerId)) {
      ClearProfileTreePolicyMasks(profile);
      UpdateProfileTreeFlags(profile, kConvertedFieldBit, 0);
      CHipsSettings hips;
      // The order of the conditions matters: WriteToHips works on settings that were really
      // loaded, and its result decides whether "Hips" is written, so an unchanged profile causes
      // no write. A failure to set it is traced and PutTask carries on with "HipsTask".
      if (m_pConnector->GetProfileInfo("Hips", &hips) &&
          static_cast<const cYvHipsTaskLocalSettings*>(profile.cfg.settings.get())->WriteToHips(hips)) {
        Trace(g_root, 300, "CON\tTask::PutTask. Local cYvHipsTaskLocalSettings were changed.");
        if (!m_pConnector->SetProfileInfo("Hips", &hips))
          Trace(g_root, 300, "CON\tTask::PutTask. Failed to set cYvHipsTaskLocalSettings.");
      }
    }
    // "HipsTask" itself is written without settings.
    profile.cfg.settings.Clear();
    return;
  }
  if (profile.name == "SW2" || profile.name == "EntAppControl") {
    // The query loads the product's state over the converted profile, so field4 is saved first and
    // put back afterwards. If the conversion left 5 there and the product has 2, the profile is
    // written with 5 and otherwise as the product has it.
    const uint32_t kept = profile.cfg.field4;
    m_pConnector->QueryProfileInfo(narrowId.c_str(), &profile);
    profile.cfg.field4 = kept;
  }
}

void CTaskSettingsSynchronizerImpl::PutTask(const wchar_t* taskId, const wchar_t* taskType, ZQSCH::Task* task,
                                            ZQPAR::Params* params, ZQPAR::Params* info, ZQPAR::Params** unusedParams,
                                            ZQPAR::Params** remainingInfo) {
  qvr::barriers::RaiseToAgent([&] {
    // task is absent from these checks because null is allowed: it is passed to the conversion as
    // it is and leaves the cache entry without a task.
    if (taskId == nullptr) QVR_RAISE_INVALID_ARGUMENT("szTaskId");
    if (taskType == nullptr) QVR_RAISE_INVALID_ARGUMENT("szTaskType");
    if (params == nullptr) QVR_RAISE_INVALID_ARGUMENT("pParams");
    if (info == nullptr) QVR_RAISE_INVALID_ARGUMENT("pInfo");
    if (unusedParams == nullptr) QVR_RAISE_INVALID_ARGUMENT("unusedParams");
    if (remainingInfo == nullptr) QVR_RAISE_INVALID_ARGUMENT("remainingInfo");
    const auto linkHold = RequireProductLink();
    const std::wstring id = taskId;
    Trace(g_root, 400, "CON\tTask::PutTask. %S", id.c_str());
    ZQParams::Trace(id.c_str(), L"put_task", params);
    ZQParams::Trace(id.c_str(), L"put_info", info);

    cProfileEx profile(kTaskProfileMask);
    const std::string narrowId = ConverterW2A(id.c_str());
    // Decides three things later on: whether flags are saved, whether the profile is applied or
    // added, and whether the conversion starts from the product's values or from a fresh record.
    const bool exists = m_pConnector->QueryProfileInfo(narrowId.c_str(), &profile);
    // The product keeps cUpdaterSettings in the profile while the agent works with
    // cLocalMobileSettings, so the conversion is given an empty record of the agent's kind to
    // fill. The swap is reversed before the write.
    if (exists && profile.kind == kUpdaterKind && SettingsBasedOn(profile, cUpdaterSettings::eSerId) &&
        profile.type == "updater") {
      cLocalMobileSettings local;
      profile.cfg.settings.assign(&local);
      profile.field16 = cLocalMobileSettings::eSerId;
    }
    ProfileFlagMap flags;
    if (exists) SaveProfileTreeTaskSettingsFlags(profile, flags);

    // Taken before the conversion consumes the input: the cache answers
    // later reads with what the agent wrote, not with what no field took.
    // Every clone exists before the cache changes: a failed clone leaves the
    // cache as the last write left it.
    CachedTask fresh;
    if (IsProfileWithIssues(id.c_str())) {
      fresh.type = taskType;
      if (task != nullptr) fresh.task.reset(task->Clone());
      params->Clone(fresh.params.Receive());
      info->Clone(fresh.info.Receive());
    }
    LinkForConversion link(*m_pConnector);
    SdkPtr<ZQPAR::Params> leftParams;
    SdkPtr<ZQPAR::Params> leftInfo;
    bool group = false;
    qvr::tasks::FillProductTaskFromAgent(link, profile, taskId, taskType, task, params, info, leftParams.Receive(),
                                         leftInfo.Receive(), &group);
    // The id and type name the task in the product. The framework copies
    // them into the record and may fail to: a write under an empty or stale
    // name would add or change another task than the agent's.
    if (std::wcscmp(profile.name.c_str(), taskId) != 0 || std::wcscmp(profile.type.c_str(), taskType) != 0) {
      Trace(g_root, 300, "CON\tTask::PutTask %S failed. Error = %terr", id.c_str(), velda::kErrOutOfMemory);
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_TASK_WRITE_FAILED);
    }
    // Puts back the flags saved before the conversion, unless the conversion reported a group. For
    // a task the product did not have, the map is empty.
    if (!group) RestoreProfileTreeTaskSettingsFlags(profile, flags);
    // This and the next step follow the restore so that they act on the final flags; done earlier,
    // the restore could bring back what they changed.
    ClearProfileTreePolicyMasks(profile);
    UpdateProfileTreeFlags(profile, kConvertedFieldBit, 0);

    cSerObj<> localMobile;
    // Tests the record and not exists, so a new task whose conversion yields this record takes the
    // same path. The agent's record must be copied out before the next assignment replaces it.
    if (SettingsBasedOn(profile, cLocalMobileSettings::eSerId)) {
      localMobile.assign(profile.cfg.settings.get());
      cUpdaterSettings updater;
      profile.cfg.settings.assign(&updater);
      profile.field16 = cUpdaterSettings::eSerId;
    }
    ApplySpecialWrites(narrowId, profile);

    const velda::result_t written =
        exists ? m_pConnector->ApplyProfileSettings(&profile, kApplyFlags) : m_pConnector->AddProfile(&profile, 0);
    if (velda::Failed(written)) {
      Trace(g_root, 300, "CON\tTask::PutTask %S failed. Error = %terr", id.c_str(), written);
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_TASK_WRITE_FAILED);
    }
    // Waits until the profile is written, so settings are not stored for a task the product
    // refused. A failure here is reported as a failed write, but the profile stays written and the
    // cache keeps its earlier entry.
    if (localMobile) {
      const velda::result_t stored = m_pConnector->StoreLocalMobileSettings(profile.name.c_str(), localMobile.get());
      if (velda::Failed(stored)) {
        Trace(g_root, 300, "CON\tTask::PutTask %S failed. [UPD] Can't store LocalMobileSettings, %terr", id.c_str(),
              stored);
        QVR_RAISE_AGENT_ERROR(ZQSTDERR_TASK_WRITE_FAILED);
      }
      Trace(g_root, 500, "CON\tTask::PutTask %S. [UPD] LocalMobileSettings stored.", id.c_str());
    }

    if (IsProfileWithIssues(id.c_str())) {
      Trace(g_root, 400, "CON\tTask::PutTask: Profile with issues detected. Cloning...");
      // Covers only the exchange of the entry; the clones were made earlier, so no reader waits
      // for them.
      qvr::LockGuard guard(m_cacheLock);
      auto it = m_cache.find(id);
      if (it != m_cache.end()) {
        if (it->second.task) Trace(g_root, 400, "CON\tTask::PutTask: Releasing previous cache 1...");
        if (it->second.params) Trace(g_root, 400, "CON\tTask::PutTask: Releasing previous cache 2...");
        if (it->second.info) Trace(g_root, 400, "CON\tTask::PutTask: Releasing previous cache 3...");
        it->second = std::move(fresh);
      } else {
        m_cache.emplace(id, std::move(fresh));
      }
      Trace(g_root, 400, "CON\tTask::PutTask: Cached.");
    }
    // Handed over only now: after a failed write nothing is left with the
    // agent that it would not release.
    *unusedParams = leftParams.Detach();
    *remainingInfo = leftInfo.Detach();
  });
}

bool CTaskSettingsSynchronizerImpl::DeleteTask(const wchar_t* taskId) {
  return qvr::barriers::RaiseToAgent([&] {
    // Without an id the product would be told to delete a profile of no name.
    if (taskId == nullptr) QVR_RAISE_INVALID_ARGUMENT("taskId");
    const auto linkHold = RequireProductLink();
    const std::wstring id = taskId != nullptr ? taskId : L"";
    Trace(g_root, 400, "CON\tTask::DeleteTask. %S", id.c_str());
    if (IsProfileWithIssues(id.c_str())) {
      Trace(g_root, 400, "CON\tTask::DeleteTask: Profile with issues detected.");
      // Declared outside the locked block so that the clones are destroyed after the lock is
      // released. The entry goes before the product is asked, so later reads reach the product
      // even if the deletion returns false.
      CachedTask erased;
      {
        qvr::LockGuard guard(m_cacheLock);
        auto it = m_cache.find(id);
        if (it != m_cache.end()) {
          erased = std::move(it->second);
          m_cache.erase(it);
        }
      }
      if (erased.task) Trace(g_root, 400, "CON\tTask::DeleteTask: Releasing previous cache 1...");
      if (erased.params) Trace(g_root, 400, "CON\tTask::DeleteTask: Releasing previous cache 2...");
      if (erased.info) Trace(g_root, 400, "CON\tTask::DeleteTask: Releasing previous cache 3...");
      Trace(g_root, 400, "CON\tTask::DeleteTask: Cache erased.");
    }
    return m_pConnector->DeleteProfile(ConverterW2A(id.c_str()).c_str());
  });
}

wchar_t* CTaskSettingsSynchronizerImpl::GetNewTaskId(const wchar_t* taskType) {
  return qvr::barriers::RaiseToAgent([&] {
    if (taskType == nullptr) QVR_RAISE_INVALID_ARGUMENT("taskType");
    const auto linkHold = RequireProductLink();
    const std::wstring id = m_pConnector->GenerateTaskId(taskType);
    // The local string ends with the lambda, so the agent gets a copy from the SDK allocator,
    // which it then owns.
    return ZQSTD_AllocWSTR(id.c_str());
  });
}

// Task actions and task ids: an agent task action becomes a requested state
// of the product profile standing for the task, a refused request reaches
// the agent as a task state, and a new agent task gets an id that is also
// the name of its future profile, counted in the settings cache.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/agent_errors.h"
#include "common/converter.h"
#include "common/framework_objects.h"
#include "common/records/framework_binding.h"
#include "common/records/profile_records.h"
#include "common/records/record_cast.h"
#include "common/records/ser_walkers.h"
#include "common/sdk_text_helpers.h"
#include "connector/product_link/product_connector.h"
#include "sdk/product/task_manager.h"
#include "sdk/velda/registry.h"
#include "sdk/velda/root.h"

namespace {

constexpr uint32_t kStateStop = 0x800004;
constexpr uint32_t kStatePause = 0x800002;
constexpr uint32_t kStateRun = 0x800001;
// A request refused this way reports the task as failed whatever its state.
constexpr velda::result_t kRefusedFailed = velda::Code(0x80017005u);
// A request refused this way is not reported at all.
constexpr velda::result_t kRefusedSilently = velda::Code(0x80099001u);
constexpr uint32_t kFailedState = 0xD0;
constexpr uint32_t kClassForceStop = 0x7F8B7894;
constexpr char kModifyInstallationType[] = "modifyinst";
constexpr size_t kTaskIdChars = 256;

struct TaskPrefix {
  const char* type;
  const char* prefix;
};
constexpr TaskPrefix kTaskPrefixes[] = {
    {"ods", "Scan_Objects"},
    {"updater", "Updater"},
    {"rollback", "Rollback"},
    {"retran", "Retranslation"},
    {"vulscan", "VulnsScan2"},
    {"inventory", "Inventory_Scan"},
    {"group_ods", "Group_Scan"},
    {"modifyinst", "ModifyInstallation"},
    {"fde_group_accounts", "DiskGroupAccounts"},
};

uint32_t RequestedState(int action) {
  switch (action) {
    case 0:
      return kStateStop;
    case 1:
      return kStatePause;
    default:
      return kStateRun;
  }
}

const char* PrefixOf(const wchar_t* taskType) {
  if (taskType == nullptr) return nullptr;
  const std::string narrow = ConverterW2A(taskType);
  for (const TaskPrefix& entry : kTaskPrefixes) {
    if (std::strcmp(narrow.c_str(), entry.type) == 0) return entry.prefix;
  }
  return nullptr;
}

const wchar_t* TextOrEmpty(const cRecString& text) { return text.empty() ? L"" : text.c_str(); }

}  // namespace

void CProductConnector::SendTaskAction(const wchar_t* taskId, int action) {
  const uint32_t requested = RequestedState(action);
  const std::string name = ConverterW2A(taskId);
  const wchar_t* id = taskId != nullptr ? taskId : L"";
  const velda::result_t r = WithTaskManager([&](product::ITaskManager* tm) -> velda::result_t {
    if (tm == nullptr) {
      Trace(g_root, 300, "CON\t[CProductConnector::SendTaskAction] m_pTM is NULL");
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_NO_TASK_MANAGER);
    }
    if (requested == kStateStop) {
      // The modify-installation task stops its own way: it is told first.
      cProfile profile(0);
      if (velda::Succeeded(tm->GetProfileInfo(name.c_str(), &profile)) && profile.type == kModifyInstallationType) {
        const velda::result_t sent =
            velda::System(tm)->Message(kClassForceStop, 0, nullptr, &profile, RecordPayloadSizePointer());
        Trace(g_root, 300, "CON\t[mdstask] Task '%S' notified about force stop from YV (%terr)",
              TextOrEmpty(profile.name), sent);
      }
    }
    return tm->RequestProfileState(name.c_str(), requested, 0, 0, 0);
  });
  if (velda::Failed(r) && r != kRefusedSilently) {
    uint32_t reported = kFailedState;
    if (r != kRefusedFailed) GetProfileState(name.c_str(), &reported);
    cProfile profile(0);
    if (!GetProfileInfo(name.c_str(), &profile)) {
      Trace(g_root, 300, "CON\t[CProductConnector::SendTaskAction] can't get profile(%S)", id);
    }
    NotifyStateChanged(id, TextOrEmpty(profile.type), reported, static_cast<uint32_t>(r), MakePreciseTimeNow());
  }
  Trace(g_root, 400, "CON\tCProductConnector::SendTaskAction. %S, requested state %08x, %terr", id, requested, r);
}

std::wstring CProductConnector::GenerateTaskId(const wchar_t* taskType) {
  const char* prefix = PrefixOf(taskType);
  // Without a prefix there is no id to form: refused before a number is
  // spent.
  if (prefix == nullptr) QVR_RAISE_INVALID_ARGUMENT("taskType");
  const uint32_t number = TaskUnique.fetch_add(1) + 1;
  if (m_pReg.get() != nullptr) {
    // Saved at once: an id handed out must never come again after a restart.
    // One save at a time, each of the count as it is then, so the last save
    // is never of a number below one already handed out.
    qvr::LockGuard saving(m_taskIdSaveLock);
    const cSerDescriptor* descriptor = nullptr;
    const cConnectorSettings* settings = this;
    if (velda::Succeeded(g_root->FindSerializableDescriptor(&descriptor, cConnectorSettings::eSerId)) &&
        descriptor != nullptr) {
      const cSerFieldDesc* field = FindFieldEntryByAddress(settings, &TaskUnique, descriptor);
      RegistryKeyHolder key;
      auto* registry = static_cast<velda::IRegistry*>(m_pReg.get());
      if (field != nullptr && field->HasName() && velda::Succeeded(key.Open(registry, 0, "", true))) {
        const uint32_t saved = TaskUnique.load();
        registry->RegistrySetValue(key.key(), field->name, field->type, &saved, sizeof saved);
      }
    }
  }
  wchar_t id[kTaskIdChars] = {};
  _snwprintf(id, kTaskIdChars - 1, L"%S$ty%06d", prefix, static_cast<int>(number));
  return id;
}

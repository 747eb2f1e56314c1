/*
 * Plays one session of the agent against a connector: it asks a fixed series of operations, keeps
 * each answer as text, and sends the events the simulated product would raise. Prepare has to run
 * first, because the operations and events refer to the threat, stored objects and escrow it puts
 * in place. The helpers at the top turn agent objects into text and release them on the way,
 * leaving out what differs from run to run, so that answers of two runs can be compared exactly.
 * Operation names serve as the keys of that comparison and must stay distinct and stable.
 */
#include "tests/session/agent_session.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/records/product_event.h"
#include "common/records/record_cast.h"
#include "common/sdk_ptr.h"
#include "sdk/agent/zqconn_app_firewall_hook.h"
#include "sdk/agent/zqconn_encryption_info_provider.h"
#include "sdk/agent/zqconn_items_file.h"
#include "sdk/agent/zqconn_network_list.h"
#include "sdk/agent/zqpar.h"
#include "sdk/agent/zqsch.h"
#include "sdk/agent/zqstd.h"
#include "testbed/agent/root_members.h"
#include "tests/connector/events/known_event_cases.h"
#include "tests/connector/network_lists/aps_fixture.h"
#include "tests/connector/network_lists/params_text.h"
#include "tests/support/agent_sections.h"
#include "tests/support/escrow_data.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

// Joins the stored quarantine object to the threat entry that Prepare adds for it.
constexpr uint64_t kQbObjectId = 0x0123456789ABCDEFull;
// Threat id 0xA1 as 16 hex digits. Prepare, DoItemsAction and FireEvents spell the same id out
// themselves, so all of them have to change together.
constexpr wchar_t kThreatItem[] = L"00000000000000a1";
constexpr uint8_t kApsFirst = 0x5A;
constexpr wchar_t kHeldTask[] = L"Scan_Objects";
// A section of the product's policy: the anti-virus component's node, one
// the simulated product's policy holds.
constexpr wchar_t kPolicySection[] = L"Ulvaris";
constexpr wchar_t kPolicyNodeType[] = L"nds";
constexpr uint32_t kConnectorClass = 0xF35C70CBu;
constexpr uint32_t kPublishEvent = 0x1006;
constexpr uint32_t kProfileStateChanged = 0x1000;
// One known event of each family the product sends.
const char* const kEventFamilies[] = {
    "virus found in a stream", "web blocked",      "attack over IPv4", "device plugged",
    "data access violation",   "encryption error", "launch denied",    "application control request"};

// A character outside ASCII becomes '?', so two texts that differ just in such characters compare
// as equal.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

Answer Number(long value) { return value == -1 ? Answer::None() : Answer::Data(std::to_string(value)); }

// Takes over the reference.
Answer Tree(ZQPAR::Params* params) {
  if (params == nullptr) return Answer::None();
  const std::string text = Narrow(ParamsText(params));
  params->Release();
  return Answer::Data(text);
}

// The quarantine's store time follows the stepped clock from run to run.
Answer WithoutStoreTime(Answer answer) {
  // Masks the first such field from its type mark up to the next ';' or the end of the text:
  // "StoreTime=t:123; A=i:1" becomes "StoreTime=t:*; A=i:1". Text without the field, an answer of
  // "none" for instance, passes unchanged.
  const std::string field = "StoreTime=t:";
  const size_t at = answer.data.find(field);
  if (at != std::string::npos) {
    const size_t end = answer.data.find(';', at);
    answer.data.replace(at + field.size(), end == std::string::npos ? std::string::npos : end - at - field.size(), "*");
  }
  return answer;
}

// Frees the array.
Answer Names(ZQSTD::TYWSTRARR& names) {
  std::string text;
  for (unsigned long i = 0; i < names.count; ++i) text += (i > 0 ? "," : "") + Narrow(names.items[i]);
  // Noted before the array is freed, since the count is not to be relied on afterwards.
  const bool none = names.count == 0;
  ZQSTD_FreeArrayWSTR(&names);
  return none ? Answer::None() : Answer::Data(text);
}

// Its info and every byte read; takes over the reference. A packed file's
// bytes carry the time it was packed, so only their count is kept.
Answer File(ZQCONN::NetworkListItemsFile* file, bool packed) {
  if (file == nullptr) return Answer::None();
  // Released on every path: the info may raise an agent error.
  SdkPtr<ZQCONN::NetworkListItemsFile> held;
  held.Attach(file);
  ZQPAR::Params* info = nullptr;
  file->GetFileInfo(&info);
  // A null info adds an empty string here; the file's bytes still make the answer data.
  std::string text = Tree(info).data;
  std::string bytes;
  char buffer[4096];
  // Starting at "more" makes the loop read at least once. The limit of 10000 rounds, at most
  // 40,960,000 bytes, stops a file that never reports its end; such a file still has "more" as its
  // code and is recorded as an error below.
  int code = ZQCONN::NLST_CHUNK_MORE;
  for (int round = 0; round < 10000 && code == ZQCONN::NLST_CHUNK_MORE; ++round) {
    uint32_t got = 0;
    // The bytes gathered so far are the next offset, so a short read continues where it stopped.
    code = file->GetFileChunk(bytes.size(), buffer, sizeof buffer, &got);
    bytes.append(buffer, got);
  }
  // A read that ends in an error is the failure the agent sees.
  if (code != ZQCONN::NLST_CHUNK_END) return Answer::Error(code);
  text += " | " + std::to_string(bytes.size()) + " bytes";
  if (!packed) text += ": " + bytes;
  return Answer::Data(text);
}

ZQPAR::Params* EmptyParams() {
  ZQPAR::Params* params = nullptr;
  ZQPAR_CreateParams(&params);
  return params;
}

// Each value of `params` below `path` as "path=value"; a nested Params is a
// path, not a value, so an empty one hands back nothing.
void Leaves(ZQPAR::Params* params, const std::wstring& path, std::vector<std::string>& into) {
  // A value y inside a nested Params c gives "c.y=i:2". The full path keeps equal names in
  // different branches apart when the values handed back are compared.
  for (const std::wstring& name : ValueNames(params)) {
    Ref<ZQPAR::Value> value;
    params->GetValue(name.c_str(), value.out());
    if (value && value->GetType() == ZQPAR::PARAMS_T)
      Leaves(As<ZQPAR::ParamsValue>(value.get())->GetValue(), path + name + L".", into);
    else
      into.push_back(Narrow(path + name + L"=" + ValueText(value.get())));
  }
}

// Writes a section (taken over); the answer is what the write handed back.
Answer Write(ZQCONN::SettingsSynchronizer* settings, const wchar_t* name, ZQPAR::Params* section) {
  // The section is released on both ways out, and an agent error goes on to Record, which makes it
  // the answer. A null `left` is "none", while an empty one is data that hands back no values;
  // Compare treats the two differently.
  ZQPAR::Params* left = nullptr;
  try {
    settings->PutSection(name, section, &left);
  } catch (...) {
    section->Release();
    throw;
  }
  section->Release();
  if (left == nullptr) return Answer::None();
  std::vector<std::string> values;
  Leaves(left, L"", values);
  const std::string text = Narrow(ParamsText(left));
  left->Release();
  return Answer::HandedBack(text, std::move(values));
}

// Reads `name` and writes back what was read.
Answer WriteBack(ZQCONN::SettingsSynchronizer* settings, const wchar_t* name) {
  // No section means no write at all, and the answer is "none". Otherwise Write takes over the
  // reference obtained here.
  ZQPAR::Params* section = nullptr;
  settings->GetSection(name, 0, &section);
  return section == nullptr ? Answer::None() : Write(settings, name, section);
}

// Returns null when there is no application object or it does not offer the interface. The cast is
// unchecked, so `T` must be the type that `name` stands for. The caller releases a non-null
// result.
template <class T>
T* Member(ZQCONN::AppSynchronizer* app, const char* name) {
  void* object = nullptr;
  if (app == nullptr || !app->QueryInterface(name, &object)) return nullptr;
  return static_cast<T*>(object);
}

}  // namespace

// The stored object is a file on disk, which would otherwise outlive the session.
AgentSession::~AgentSession() {
  if (!storedObject_.empty()) RemoveStoredObject();
}

void AgentSession::RemoveStoredObject() {
  ::DeleteFileW(storedObject_.c_str());
  // And the quarantine folder the store made for it, when nothing else is there.
  ::RemoveDirectoryW(storedObject_.substr(0, storedObject_.find_last_of(L"\\/")).c_str());
  storedObject_.clear();
}

// May be called again before a further run: the stored file is kept if it is still usable, while
// the threat, the APS object and the escrow are set each time.
void AgentSession::Prepare() {
  velda::testbed::ProductControl& product = *control_.Product();
  product.AddTaskProfiles();
  velda::testbed::QuarantinedObject quarantined;
  quarantined.qbObjectId = kQbObjectId;
  quarantined.fullName = L"C:\\Users\\agent\\Downloads\\report.pdf.exe";
  quarantined.userName = L"agent";
  quarantined.bytes = "MZ the quarantined object of the session";
  // Stored again only when a reset of the product took it away or moved
  // the quarantine folder.
  const std::wstring folder = control_.Quarantine()->Folder();
  // Stores when nothing was stored yet, when the path no longer starts with the current quarantine
  // folder, or when the file is gone.
  if (storedObject_.empty() || storedObject_.compare(0, folder.size(), folder) != 0 ||
      ::GetFileAttributesW(storedObject_.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // The old file must go before its path is overwritten, or a file left in a former quarantine
    // folder could no longer be found and deleted.
    if (!storedObject_.empty()) RemoveStoredObject();
    storedObject_ = control_.Quarantine()->StoreObject(quarantined);
  }
  // The id makes this entry the item that the quarantine operations ask for, and qbObjectId leads
  // from it to the stored bytes.
  velda::testbed::ThreatEntry threat;
  threat.threatId = 0xA1;
  threat.status = 3;
  threat.qbObjectId = kQbObjectId;
  threat.detectName = "Trojan.Win32.Session";
  threat.objectName = quarantined.fullName;
  threat.userName = quarantined.userName;
  control_.Threats()->AddThreat(2, threat);
  velda::testbed::ApsStoreObject aps;
  aps.id = ApsIdBytes(kApsFirst);
  aps.filePath = L"C:\\gnx\\objects\\sample.exe";
  aps.body = std::string(5000, 'a');
  aps.fileSize = aps.body.size();
  control_.GnxApsStore()->SetObject(aps);
  control_.Encryption()->SetEscrow(OneDiskEscrow());
}

// Runs the operations in a fixed order, some depending on earlier ones: PutTask and DeleteTask
// need the id from GetNewTaskId, and OnEncyptionInfoAccepted needs the version from
// GetEncryptionInfo. When such a result is missing, the dependent operation is not recorded, and
// Compare passes over it. The same holds for interfaces the application object does not offer.
void AgentSession::Operations(ZQCONN::Connector* root, Answers& answers) {
  // Hides the function of the same name, hence the qualified call inside. The log's length before
  // and after gives the half-open range of calls; with 10 logged before and 14 after, the
  // operation covers entries 10 to 13. back() is valid because an entry is appended even after an
  // agent error.
  const auto Record = [this](Answers& into, const std::string& operation, const std::function<Answer()>& call) {
    const size_t first = control_.LoggedCallCount();
    qvr::test::Record(into, operation, call);
    into.back().firstCall = first;
    into.back().endCall = control_.LoggedCallCount();
  };
  testbed::agent::RootMembers members(root);
  ZQCONN::AppSynchronizer* app = members.app;
  ZQCONN::TasksSynchronizer* tasks = members.tasks;
  ZQCONN::SettingsSynchronizer* productSettings = members.productSettings;
  ZQCONN::SettingsSynchronizer* policySettings = members.policySettings;
  ZQCONN::TaskSettingsSynchronizer2* taskSettings = members.taskSettings;

  Record(answers, "GetApplicationState", [&] {
    // Starts at -1 so that a call which returns without setting the state reads as "none", not as
    // a real state.
    int state = -1;
    app->GetApplicationState(state, nullptr, nullptr);
    // Inactive is the agent's "no product to ask".
    return state == ZQCONN::APP_STATE_INACTIVE ? Answer::None() : Number(state);
  });
  Record(answers, "GetRtpState", [&] {
    int state = -1, error = -1;
    app->GetRtpState(state, error);
    // Protection state 0 is the agent's "unknown".
    return state == -1 || state == 0 ? Answer::None()
                                     : Answer::Data(std::to_string(state) + "/" + std::to_string(error));
  });
  Record(answers, "GetTaskStatus", [&] {
    int state = -1;
    tasks->GetTaskStatus(kHeldTask, state, nullptr, nullptr);
    return Number(state);
  });
  Record(answers, "GetSectionsList", [&] {
    // Starts empty, so a call that fills in nothing yields "none".
    ZQSTD::TYWSTRARR names{nullptr, 0};
    productSettings->GetSectionsList(names);
    return Names(names);
  });
  Record(answers, "GetSection product", [&] {
    ZQPAR::Params* section = nullptr;
    productSettings->GetSection(L"Protection", 0, &section);
    return Tree(section);
  });
  Record(answers, "PutSection product", [&] { return WriteBack(productSettings, L"Protection"); });
  // A faulted write may have changed the product's node: every run reads
  // and writes back the same one.
  control_.Product()->SetPolicyNode(kPolicyNodeType, kPolicySection, nullptr);
  Record(answers, "GetSection policy", [&] {
    ZQPAR::Params* section = nullptr;
    policySettings->GetSection(kPolicySection, 0, &section);
    return Tree(section);
  });
  Record(answers, "PutSection policy", [&] { return WriteBack(policySettings, kPolicySection); });
  Record(answers, "PutSection GNX", [&] { return Write(policySettings, L".ZQCONN_GNX_SECTION", GnxSection()); });
  Record(answers, "PutSection custom categories", [&] {
    ZQPAR::Params* section = EmptyParams();
    SetInt(section, L"5DBD0977C74B40EAAE6E0B5916662E77", 1);
    return Write(policySettings, L".ZQCONN_APP_CUSTOM_CAT_SECTION", section);
  });
  Record(answers, "GetTasksList", [&] {
    ZQSTD::TYWSTRARR names{nullptr, 0};
    taskSettings->GetTasksList(names);
    return Names(names);
  });
  // A new task: its id is the connector's to choose, so only its presence counts.
  wchar_t* newTask = nullptr;
  // If this raises an error, newTask stays null and the whole task block below is skipped.
  Record(answers, "GetNewTaskId", [&] {
    newTask = taskSettings->GetNewTaskId(L"ods");
    return newTask == nullptr ? Answer::None() : Answer::Data("an id");
  });
  if (newTask != nullptr) {
    Record(answers, "PutTask", [&] {
      ZQSCH::Schedule* daily = ZQSCH_CreateEverydaySchedule();
      daily->SetPeriod(1);
      daily->SetExecutionTime(0, 10, 30, 0);
      ZQSCH::Task* task = ZQSCH_CreateTask();
      task->SetSchedule(daily);
      delete daily;
      ZQPAR::Params* params = EmptyParams();
      ZQPAR::Params* info = EmptyParams();
      ZQPAR::Params* unused = nullptr;
      ZQPAR::Params* remaining = nullptr;
      // The error is held back until the params, the info and the task are freed; letting it leave
      // the lambda at once would leak them. It is turned into the answer afterwards.
      const CaughtError put =
          Catch([&] { taskSettings->PutTask(newTask, L"ods", task, params, info, &unused, &remaining); });
      params->Release();
      info->Release();
      delete task;
      if (put.thrown) return Answer::Error(put.code);
      // Tree releases both results and gives empty text for a null one, so a put that returns
      // nothing still answers " | ", which counts as data.
      return Answer::Data(Tree(unused).data + " | " + Tree(remaining).data);
    });
    Record(answers, "DeleteTask",
           [&] { return taskSettings->DeleteTask(newTask) ? Answer::Data("deleted") : Answer::None(); });
    // A task a faulted delete left would change the next run's list.
    control_.Product()->RemoveProfile(newTask);
    // Freed last, because both DeleteTask and RemoveProfile use the id.
    ZQSTD_FreeWSTR(newTask);
  }

  if (auto* hook = Member<ZQCONN::AppFirewallHook>(app, "ZQCONN::AppFirewallHook")) {
    Record(answers, "SetupFirewallRules", [&] {
      ZQPAR::Params* ports = OnePort(8081);
      // Caught here so that `ports` is released on failure too.
      const CaughtError set = Catch([&] { hook->SetupFirewallRules(ports); });
      ports->Release();
      return set.thrown ? Answer::Error(set.code) : Answer::Data("set");
    });
    // Gives back the reference Member obtained. Record turns an agent error into an answer, so
    // this is reached after a failed operation as well.
    hook->Release();
  }
  if (auto* list = Member<ZQCONN::NetworkList3>(app, "ZQCONN::NetworkList3")) {
    Record(answers, "GetItemsList", [&] {
      ZQSTD::TYWSTRARR ids{nullptr, 0};
      list->GetItemsList(L"Quarantine", 0, 10, ids);
      return Names(ids);
    });
    Record(answers, "GetItemInfo", [&] {
      ZQPAR::Params* info = nullptr;
      list->GetItemInfo(L"Quarantine", kThreatItem, &info);
      // The store time is masked here so that two runs of the same session give equal text.
      return WithoutStoreTime(Tree(info));
    });
    Record(answers, "GetItemFile", [&] {
      ZQCONN::NetworkListItemsFile* file = nullptr;
      list->GetItemFile(L"Quarantine", kThreatItem, &file);
      // Unpacked, so the content itself is part of the answer and a single changed byte shows up
      // as a mismatch.
      return File(file, false);
    });
    Record(answers, "GetItemPackedFile zip", [&] {
      ZQCONN::NetworkListItemsFile* file = nullptr;
      list->GetItemPackedFile(L"Quarantine", kThreatItem, &file);
      return File(file, true);
    });
    Record(answers, "GetItemPackedFile APS", [&] {
      ZQCONN::NetworkListItemsFile* file = nullptr;
      // The id comes from the same constant as the object Prepare puts into the APS store.
      list->GetItemPackedFile(L"Quarantine", ApsItemId(kApsFirst).c_str(), &file);
      return File(file, true);
    });
    Record(answers, "DoItemsAction", [&] {
      // A writable copy, since the array holds non-const pointers; its text must equal
      // kThreatItem.
      wchar_t id[] = L"00000000000000a1";
      wchar_t* items[] = {id};
      const ZQSTD::TYWSTRARR ids{items, 1};
      list->DoItemsAction(L"Quarantine", L"NLAction: Scan", ids);
      return Answer::Data("done");
    });
    list->Release();
  }
  if (auto* provider = Member<ZQCONN::EncryptionInfoProvider>(app, "ZQCONN::EncryptionInfoProvider")) {
    // Filled inside the first operation and read by the second. It stays empty if the info is
    // missing, the call fails or the version is not a string, and then nothing is accepted.
    std::wstring version;
    Record(answers, "GetEncryptionInfo", [&] {
      ZQPAR::Params* info = nullptr;
      provider->GetEncryptionInfo(&info);
      if (info != nullptr) {
        ZQPAR::Value* value = nullptr;
        // The version is taken before Tree, which releases `info`; the value carries its own
        // reference and is released separately.
        if (info->GetValueNoThrow(L"EncDataVersion", &value) && value != nullptr) {
          if (value->GetType() == ZQPAR::STRING_T) version = static_cast<ZQPAR::StringValue*>(value)->GetValue();
          value->Release();
        }
      }
      return Tree(info);
    });
    if (!version.empty())
      Record(answers, "OnEncyptionInfoAccepted", [&] {
        provider->OnEncyptionInfoAccepted(version.c_str());
        return Answer::Data("accepted");
      });
    provider->Release();
  }
}

// Sends events without recording answers. What they refer to matches the rest of the session: the
// task whose status is asked, threat 0xA1 and the APS object from Prepare.
void AgentSession::FireEvents() {
  velda::IObject* receiver = nullptr;
  // If several live objects match, the last one listed is used. Without a match the product events
  // are skipped, but the notifications further down are still sent.
  for (const velda::testbed::ObjectInfo& info : control_.LiveObjects())
    if (info.interfaceId == 9 && info.created) receiver = info.object;
  if (receiver != nullptr) {
    // Events go out in the order of the case table, not of kEventFamilies. A label must match
    // exactly; a family without a matching case sends nothing and raises no failure.
    for (const known_events::EventCase& c : known_events::EventCases())
      for (const char* family : kEventFamilies)
        if (std::string(c.label) == family) {
          // The event is the product's to make: building and freeing it
          // are not calls to sweep, its handling is.
          std::optional<cProductEvent> event;
          // The optional lets the event be built in one AsOwnCalls and destroyed in another, with
          // the delivery between them left outside, so that the handling counts as calls to sweep.
          control_.AsOwnCalls([&] {
            event.emplace();
            event->eventTime = known_events::kEventTime;
            event->severity = 2;
            event->description = L"Event text";
            event->eventId = c.id;
            c.fill(*event);
          });
          // Passes a plain pointer to the event, which therefore has to live until delivery
          // returns; the reset comes after.
          control_.DeliverMessage(receiver, kConnectorClass, kPublishEvent, &*event, RecordPayloadSizePointer());
          control_.AsOwnCalls([&] { event.reset(); });
        }
  }
  control_.Product()->SendProfileMessage(kProfileStateChanged, kHeldTask);
  velda::testbed::EventSourcesControl& sources = *control_.EventSources();
  // Reports a change for the threat from Prepare with the same state, 4, before and after.
  antimalware::ThreatStorageStateChange change;
  change.threatId = 0xA1;
  change.previousState = 4;
  change.newState = 4;
  change.flag1 = true;
  sources.FireThreatStates({change});
  sources.FireStartLogChange(velda::testbed::StartLogChange::kAdded, 0x77);
  velda::testbed::LaunchVerdict launch;
  launch.id = 1;
  launch.text = L"t";
  launch.verdict = 0x80000002u;
  sources.FireLaunchVerdict(launch);
  sources.FireApsObjectChange(true, ApsIdBytes(kApsFirst));
  sources.FireEscrowChange();
  sources.FireDiskAccountsChange();
  velda::testbed::EncryptionErrorEntry error;
  error.id = L"E1";
  error.errorType = 2;
  sources.FireErrorChange(velda::testbed::ErrorChange::kAdded, error);
}

}  // namespace qvr::test

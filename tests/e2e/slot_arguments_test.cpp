// Every agent-facing slot of every interface the built QVRCon.dll hands out,
// called with each argument the connector writes or reads through null in
// turn, before integration starts and while it runs: the agent gets the
// argument's 1187 (or the answer the slot gives a null there), the other
// out-values are left as they were, and the process lives. Out-values passed
// as C++ references are passed through their slot as the null pointers an
// agent can hand over, so the optimised build's reference checks are the
// ones under test (this program also runs over the optimised build).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqconn_app_firewall_hook.h"
#include "sdk/agent/zqconn_encryption_info_provider.h"
#include "sdk/agent/zqconn_items_file.h"
#include "sdk/agent/zqconn_network_list.h"
#include "sdk/agent/zqconn_notification_defaults.h"
#include "sdk/agent/zqconn_profiles_notifier.h"
#include "testbed/agent/product_installation.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/simulated_agent.h"
#include "testbed/agent/simulated_product_control.h"
#include "testbed/velda/control.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/stored_threat.h"
#include "tests/support/vtable_slot.h"

namespace {

using qvr::test::CallSlot;
using qvr::test::Catch;
using qvr::test::CaughtError;
using qvr::test::NewParams;
using qvr::test::Ref;

// What an out-value holds until the connector writes it.
template <class T>
T* Untouched() {
  // A made-up address that is compared and not followed. Since it is not null, a connector that
  // clears an out-value to null before failing is noticed as well as one that stores a real
  // pointer there.
  return reinterpret_cast<T*>(0x5A5A5A5A);
}
// The same idea for numbers: a value other than 0, so that an out-value reset to 0 counts as
// written.
constexpr int kUntouchedInt = 0x5A5A;

// The text form of the id that StoreThreatItem gives its object: 0xA1 as sixteen hex digits in
// lower case. The two must be changed together, or GetItemFile in the test would ask for an item
// that was not stored.
constexpr wchar_t kThreatItem[] = L"00000000000000a1";

// The interfaces of one session, each with one reference of the test's.
struct Objects {
  // A raw pointer, unlike the other members, because the test releases the root by hand and checks
  // the count that Release returns.
  ZQCONN::Connector* root = nullptr;
  Ref<ZQCONN::SettingsSynchronizer> product, policy;
  Ref<ZQCONN::SettingsModifier> modifier;
  Ref<ZQCONN::TaskSettingsSynchronizer2> taskSettings;
  Ref<ZQCONN::TasksSynchronizer> tasks;
  Ref<ZQCONN::AppSynchronizer> hub;
  Ref<ZQCONN::NetworkList3> list;
  Ref<ZQCONN::AppFirewallHook> firewall;
  Ref<ZQCONN::ProfilesNotifier> profiles;
  Ref<ZQCONN::AppNotificationDefaults> defaults;
  Ref<ZQCONN::EncryptionInfoProvider> encryption;
  Ref<ZQCONN::NetworkListItemsFile> file;  // while started only
};

// The interface arrives as a void pointer, so the compiler cannot check that the name and T belong
// together; a wrong pair would compile and then call through the wrong table of slots. The
// reference that came with the pointer is handed to the Ref. A refused name is a fatal failure
// that leaves this helper alone, with the Ref still empty, so callers have to look for it.
template <class T>
void Query(ZQSTD::ZQBaseQI* from, const char* name, Ref<T>& into) {
  void* raw = nullptr;
  ASSERT_TRUE(from->QueryInterface(name, &raw)) << name;
  into.reset(static_cast<T*>(raw));
}

// Works before integration starts, and the same pointers are then used in both walks. Five
// interfaces come from the root's getters, and the rest are asked for by name: the modifier from
// the policy synchronizer, the other five from the hub. The file is left empty here.
void Fill(Objects& o) {
  o.root->GetProductSettingsSynchronizer(o.product.out());
  o.root->GetPolicySettingsSynchronizer(o.policy.out());
  o.root->GetTaskSettingsSynchronizer(o.taskSettings.out());
  o.root->GetTasksSynchronizer(o.tasks.out());
  o.root->GetAppSynchronizer(o.hub.out());
  // The getters return nothing, so this is where a failed one shows. It has to stand before the
  // queries, which call through policy and hub.
  ASSERT_TRUE(o.product && o.policy && o.taskSettings && o.tasks && o.hub);
  Query(o.policy.get(), "ZQCONN::SettingsModifier", o.modifier);
  Query(o.hub.get(), "ZQCONN::NetworkList3", o.list);
  Query(o.hub.get(), "ZQCONN::AppFirewallHook", o.firewall);
  Query(o.hub.get(), "ZQCONN::ProfilesNotifier", o.profiles);
  Query(o.hub.get(), "ZQCONN::AppNotificationDefaults", o.defaults);
  Query(o.hub.get(), "ZQCONN::EncryptionInfoProvider", o.encryption);
}

// The out-values a slot may write, preset before each call: after a call
// with one argument null, every one of them still holds its preset, and
// `answer` holds what the slot returned (kNoAnswer for a void slot).
constexpr long kNoAnswer = 0x5A5A;
// A new one is made for each row, so a value written in one call cannot hide or cause a failure in
// the next. The answer is kept here too but is no out-value: rows whose slot returns something
// store it there themselves.
struct Outs {
  ZQPAR::Params* a = Untouched<ZQPAR::Params>();
  ZQPAR::Params* b = Untouched<ZQPAR::Params>();
  wchar_t* type = Untouched<wchar_t>();
  ZQSCH::Task* task = Untouched<ZQSCH::Task>();
  ZQCONN::NetworkListItemsFile* file = Untouched<ZQCONN::NetworkListItemsFile>();
  // The count is preset to 7 so that an array emptied to {nullptr, 0} before the raise differs
  // from the preset in both of its fields.
  ZQSTD::TYWSTRARR ids{Untouched<wchar_t*>(), 7};
  int state = kUntouchedInt;
  int error = kUntouchedInt;
  uint32_t count = kUntouchedInt;
  long answer = kNoAnswer;

  // Compares each out-value with its preset and leaves out the answer, which the walk checks
  // against the row. A new out-value needs its line here as well as its preset, or a write to it
  // would go unnoticed.
  bool Kept() const {
    return a == ::Untouched<ZQPAR::Params>() && b == ::Untouched<ZQPAR::Params>() && type == ::Untouched<wchar_t>() &&
           task == ::Untouched<ZQSCH::Task>() && file == ::Untouched<ZQCONN::NetworkListItemsFile>() &&
           ids.items == ::Untouched<wchar_t*>() && ids.count == 7 && state == kUntouchedInt && error == kUntouchedInt &&
           count == static_cast<uint32_t>(kUntouchedInt);
  }
};

// One slot called with one argument null.
struct Row {
  // Used for the trace of a failure; the slot that is really called is chosen by the lambda, so
  // the two have to be kept in step by hand.
  const char* slot;
  // More than a label: for rows that expect 1187 it is compared with the parameter name carried by
  // the error, so it must be spelled as the connector spells it.
  const char* argument;
  long code;    // the agent error, 0 for none
  long answer;  // what the slot returns, kNoAnswer for a void slot (or a raise)
  // Gets the session's objects and the row's own out-values as arguments, so one table serves both
  // walks although the items file appears between them.
  std::function<void(Objects&, Outs&)> call;
  bool needsFile = false;  // the items file exists only while started
};

using P = ZQPAR::Params;
using Arr = ZQSTD::TYWSTRARR;

// Each row passes null for the argument it names and, as a rule, usable values for the rest, so
// that the answer can be put down to that one argument. The expected code and answer hold for both
// phases, as the walk makes no difference between them.
std::vector<Row> Rows() {
  // Static, because the rows carry a raw pointer to these Params and are called after this
  // function has returned. Both walks share the one object.
  static Ref<P> input = NewParams();
  // The lambdas capture this pointer by value; capturing a reference to the local would leave them
  // with a dangling one once the rows are returned.
  P* in = input.get();
  return {
      // The root: its getters ignore a null out-pointer.
      {"Connector::QueryInterface", "ppObject", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.root->QueryInterface("ZQSTD::ZQBaseQI", nullptr); }},
      {"Connector::GetProductSettingsSynchronizer", "out", 0, kNoAnswer,
       [](Objects& o, Outs&) { o.root->GetProductSettingsSynchronizer(nullptr); }},
      {"Connector::GetPolicySettingsSynchronizer", "out", 0, kNoAnswer,
       [](Objects& o, Outs&) { o.root->GetPolicySettingsSynchronizer(nullptr); }},
      {"Connector::GetTaskSettingsSynchronizer", "out", 0, kNoAnswer,
       [](Objects& o, Outs&) { o.root->GetTaskSettingsSynchronizer(nullptr); }},
      {"Connector::GetTasksSynchronizer", "out", 0, kNoAnswer,
       [](Objects& o, Outs&) { o.root->GetTasksSynchronizer(nullptr); }},
      {"Connector::GetAppSynchronizer", "out", 0, kNoAnswer,
       [](Objects& o, Outs&) { o.root->GetAppSynchronizer(nullptr); }},

      // Every other QueryInterface.
      {"ProductSettings::QueryInterface", "ppObject", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.product->QueryInterface("ZQSTD::ZQBaseQI", nullptr); }},
      {"PolicySettings::QueryInterface", "ppObject", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.policy->QueryInterface("ZQSTD::ZQBaseQI", nullptr); }},
      {"SettingsModifier::QueryInterface", "ppObject", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.modifier->QueryInterface("ZQSTD::ZQBaseQI", nullptr); }},
      {"TaskSettings::QueryInterface", "ppObject", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.taskSettings->QueryInterface("ZQSTD::ZQBaseQI", nullptr); }},
      {"Tasks::QueryInterface", "ppObject", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.tasks->QueryInterface("ZQSTD::ZQBaseQI", nullptr); }},
      {"AppSynchronizer::QueryInterface", "ppObject", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.hub->QueryInterface("ZQSTD::ZQBaseQI", nullptr); }},
      {"NetworkList::QueryInterface", "ppObject", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.list->QueryInterface("ZQSTD::ZQBaseQI", nullptr); }},
      {"FirewallHook::QueryInterface", "ppObject", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.firewall->QueryInterface("ZQSTD::ZQBaseQI", nullptr); }},
      {"ProfilesNotifier::QueryInterface", "ppObject", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.profiles->QueryInterface("ZQSTD::ZQBaseQI", nullptr); }},
      {"NotificationDefaults::QueryInterface", "ppObject", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.defaults->QueryInterface("ZQSTD::ZQBaseQI", nullptr); }},
      {"EncryptionInfo::QueryInterface", "ppObject", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.encryption->QueryInterface("ZQSTD::ZQBaseQI", nullptr); }},
      {"ItemsFile::QueryInterface", "ppObject", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.file->QueryInterface("ZQSTD::ZQBaseQI", nullptr); }, true},

      // The two settings synchronizers (slot 8: the list by reference).
      {"ProductSettings::GetSectionsList", "sections", 1187, kNoAnswer,
       [](Objects& o, Outs&) { CallSlot<void>(o.product.get(), 8, static_cast<Arr*>(nullptr)); }},
      {"ProductSettings::GetSection", "section", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { o.product->GetSection(nullptr, 0, &out.a); }},
      {"ProductSettings::GetSection", "params", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.product->GetSection(L"Product", 0, nullptr); }},
      {"ProductSettings::PutSection", "section", 1187, kNoAnswer,
       [in](Objects& o, Outs& out) { o.product->PutSection(nullptr, in, &out.a); }},
      {"ProductSettings::PutSection", "params", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { o.product->PutSection(L"Product", nullptr, &out.a); }},
      {"ProductSettings::PutSection", "unused", 1187, kNoAnswer,
       [in](Objects& o, Outs&) { o.product->PutSection(L"Product", in, nullptr); }},
      // The product keeps its sections: any name, none included, is answered as deleted.
      {"ProductSettings::DeleteSection", "section", 0, 1,
       [](Objects& o, Outs& out) { out.answer = o.product->DeleteSection(nullptr); }},
      {"PolicySettings::GetSectionsList", "sections", 1187, kNoAnswer,
       [](Objects& o, Outs&) { CallSlot<void>(o.policy.get(), 8, static_cast<Arr*>(nullptr)); }},
      {"PolicySettings::GetSection", "section", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { o.policy->GetSection(nullptr, 0, &out.a); }},
      {"PolicySettings::GetSection", "params", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.policy->GetSection(L"SW2U", 0, nullptr); }},
      {"PolicySettings::PutSection", "section", 1187, kNoAnswer,
       [in](Objects& o, Outs& out) { o.policy->PutSection(nullptr, in, &out.a); }},
      {"PolicySettings::PutSection", "params", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { o.policy->PutSection(L"SW2U", nullptr, &out.a); }},
      {"PolicySettings::PutSection", "unused", 1187, kNoAnswer,
       [in](Objects& o, Outs&) { o.policy->PutSection(L"SW2U", in, nullptr); }},
      {"PolicySettings::DeleteSection", "section", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { out.answer = o.policy->DeleteSection(nullptr); }},
      {"SettingsModifier::ModifySettings", "modification", 0, kNoAnswer,
       [](Objects& o, Outs&) { o.modifier->ModifySettings(nullptr); }},

      // Task settings.
      {"TaskSettings::GetTasksList", "tasks", 1187, kNoAnswer,
       [](Objects& o, Outs&) { CallSlot<void>(o.taskSettings.get(), 8, static_cast<Arr*>(nullptr)); }},
      {"TaskSettings::GetTask", "taskType", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { o.taskSettings->GetTask(L"Scan", nullptr, &out.task, &out.a, &out.b); }},
      {"TaskSettings::GetTask", "task", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { o.taskSettings->GetTask(L"Scan", &out.type, nullptr, &out.a, &out.b); }},
      {"TaskSettings::GetTask", "params", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { o.taskSettings->GetTask(L"Scan", &out.type, &out.task, nullptr, &out.b); }},
      {"TaskSettings::GetTask", "info", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { o.taskSettings->GetTask(L"Scan", &out.type, &out.task, &out.a, nullptr); }},
      {"TaskSettings::PutTask", "szTaskId", 1187, kNoAnswer,
       [in](Objects& o, Outs& out) { o.taskSettings->PutTask(nullptr, L"ods", nullptr, in, in, &out.a, &out.b); }},
      {"TaskSettings::PutTask", "szTaskType", 1187, kNoAnswer,
       [in](Objects& o, Outs& out) { o.taskSettings->PutTask(L"Scan", nullptr, nullptr, in, in, &out.a, &out.b); }},
      {"TaskSettings::PutTask", "pParams", 1187, kNoAnswer,
       [in](Objects& o, Outs& out) { o.taskSettings->PutTask(L"Scan", L"ods", nullptr, nullptr, in, &out.a, &out.b); }},
      {"TaskSettings::PutTask", "pInfo", 1187, kNoAnswer,
       [in](Objects& o, Outs& out) { o.taskSettings->PutTask(L"Scan", L"ods", nullptr, in, nullptr, &out.a, &out.b); }},
      {"TaskSettings::PutTask", "unusedParams", 1187, kNoAnswer,
       [in](Objects& o, Outs& out) { o.taskSettings->PutTask(L"Scan", L"ods", nullptr, in, in, nullptr, &out.b); }},
      {"TaskSettings::PutTask", "remainingInfo", 1187, kNoAnswer,
       [in](Objects& o, Outs& out) { o.taskSettings->PutTask(L"Scan", L"ods", nullptr, in, in, &out.a, nullptr); }},
      {"TaskSettings::DeleteTask", "taskId", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { out.answer = o.taskSettings->DeleteTask(nullptr); }},
      {"TaskSettings::GetNewTaskId", "taskType", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { out.type = o.taskSettings->GetNewTaskId(nullptr); }},

      // Tasks (slots 3 and 4: the state and the percent by reference).
      {"Tasks::GetTaskStatus", "taskState", 1187, kNoAnswer,
       [](Objects& o, Outs&) {
         // The cast gives the null the pointer type that stands for the int reference in this
         // slot. The last two arguments are null as well, yet the error expected is the one for
         // taskState.
         CallSlot<void>(o.tasks.get(), 3, L"Scan", static_cast<int*>(nullptr), nullptr, nullptr);
       }},
      {"Tasks::GetTaskCompletion", "percent", 1187, kNoAnswer,
       [](Objects& o, Outs&) { CallSlot<void>(o.tasks.get(), 4, L"Scan", static_cast<int*>(nullptr), nullptr); }},
      {"Tasks::SendTaskAction", "taskId", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.tasks->SendTaskAction(nullptr, 1); }},

      // The hub (slots 3 and 7: the states by reference).
      {"AppSynchronizer::GetApplicationState", "appState", 1187, kNoAnswer,
       [](Objects& o, Outs&) { CallSlot<void>(o.hub.get(), 3, static_cast<int*>(nullptr), nullptr, nullptr); }},
      {"AppSynchronizer::GetAppStatistics", "statistics", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.hub->GetAppStatistics(nullptr, nullptr); }},
      {"AppSynchronizer::GetApplicationProperties", "properties", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.hub->GetApplicationProperties(nullptr); }},
      {"AppSynchronizer::GetRtpState", "rtpState", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { CallSlot<void>(o.hub.get(), 7, static_cast<int*>(nullptr), &out.error); }},
      {"AppSynchronizer::GetRtpState", "error", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { CallSlot<void>(o.hub.get(), 7, &out.state, static_cast<int*>(nullptr)); }},

      // The network list (slots 4 and 5: the id arrays by reference). A
      // null name or id of an item's details is no item, without an error.
      {"NetworkList::GetItemInfo", "listName", 0, kNoAnswer,
       [](Objects& o, Outs& out) { o.list->GetItemInfo(nullptr, kThreatItem, &out.a); }},
      {"NetworkList::GetItemInfo", "itemId", 0, kNoAnswer,
       [](Objects& o, Outs& out) { o.list->GetItemInfo(L"Quarantine", nullptr, &out.a); }},
      {"NetworkList::GetItemInfo", "ppItemInfo", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.list->GetItemInfo(L"Quarantine", kThreatItem, nullptr); }},
      {"NetworkList::GetItemsList", "listName", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { o.list->GetItemsList(nullptr, 0, 10, out.ids); }},
      {"NetworkList::GetItemsList", "ids", 1187, kNoAnswer,
       [](Objects& o, Outs&) {
         // The two numbers are spelled as int32_t because CallSlot gets its argument types from
         // what is passed here, with no declaration to convert them to. The name is valid, so the
         // array is the one null.
         CallSlot<void>(o.list.get(), 4, L"Quarantine", int32_t{0}, int32_t{10}, static_cast<Arr*>(nullptr));
       }},
      {"NetworkList::DoItemsAction", "listName", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { o.list->DoItemsAction(nullptr, L"NLAction: Scan", out.ids); }},
      {"NetworkList::DoItemsAction", "actionName", 1187, kNoAnswer,
       [](Objects& o, Outs& out) { o.list->DoItemsAction(L"Quarantine", nullptr, out.ids); }},
      {"NetworkList::DoItemsAction", "ids", 1187, kNoAnswer,
       [](Objects& o, Outs&) {
         // The ids are input for this slot, so the pointer is to a const array, unlike the array
         // that GetItemsList fills.
         CallSlot<void>(o.list.get(), 5, L"Quarantine", L"NLAction: Scan", static_cast<const Arr*>(nullptr));
       }},
      // A null name or id of an item's file is answered 1183.
      {"NetworkList::GetItemFile", "listName", 1183, kNoAnswer,
       [](Objects& o, Outs& out) { o.list->GetItemFile(nullptr, kThreatItem, &out.file); }},
      {"NetworkList::GetItemFile", "itemId", 1183, kNoAnswer,
       [](Objects& o, Outs& out) { o.list->GetItemFile(L"Quarantine", nullptr, &out.file); }},
      {"NetworkList::GetItemFile", "ppListFile", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.list->GetItemFile(L"Quarantine", kThreatItem, nullptr); }},
      {"NetworkList::GetItemPackedFile", "listName", 1183, kNoAnswer,
       [](Objects& o, Outs& out) { o.list->GetItemPackedFile(nullptr, kThreatItem, &out.file); }},
      {"NetworkList::GetItemPackedFile", "itemId", 1183, kNoAnswer,
       [](Objects& o, Outs& out) { o.list->GetItemPackedFile(L"Quarantine", nullptr, &out.file); }},
      {"NetworkList::GetItemPackedFile", "ppListFile", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.list->GetItemPackedFile(L"Quarantine", kThreatItem, nullptr); }},

      // An item's file: a chunk without a buffer or a count fails with 3.
      {"ItemsFile::GetFileInfo", "ppFileInfo", 1187, kNoAnswer, [](Objects& o, Outs&) { o.file->GetFileInfo(nullptr); },
       true},
      {"ItemsFile::GetFileChunk", "chunkBuff", 0, ZQCONN::NLST_CHUNK_FAILED,
       [](Objects& o, Outs& out) {
         // The count is the one out-value written: 0 bytes came.
         uint32_t count = 7;
         // A local count is passed instead of out.count, because this slot does write it and Kept
         // would then report a change. It starts at 7 so that a 0 afterwards proves the write.
         out.answer = o.file->GetFileChunk(0, nullptr, 16, &count);
         // Folds the second check into the row's answer. If the count were still 7, the answer
         // would become -1, which differs from NLST_CHUNK_FAILED, and the row would fail.
         if (count != 0) out.answer = -1;
       },
       true},
      {"ItemsFile::GetFileChunk", "receivedChunkSize", 0, ZQCONN::NLST_CHUNK_FAILED,
       [](Objects& o, Outs& out) {
         // A real buffer whose true size is passed below, so the missing count is the one thing
         // wrong with the call.
         char buffer[16] = {};
         out.answer = o.file->GetFileChunk(0, buffer, sizeof buffer, nullptr);
       },
       true},

      // The hub's contained objects.
      // No ports is an empty list of ports.
      {"FirewallHook::SetupFirewallRules", "ports", 0, kNoAnswer,
       [](Objects& o, Outs&) { o.firewall->SetupFirewallRules(nullptr); }},
      {"ProfilesNotifier::OnProfilesChange", "profiles", 0, kNoAnswer,
       [](Objects& o, Outs&) { o.profiles->OnProfilesChange(nullptr); }},
      {"NotificationDefaults::GetNotificationDefaults", "defaults", 0, kNoAnswer,
       [](Objects& o, Outs&) { o.defaults->GetNotificationDefaults(nullptr); }},
      {"EncryptionInfo::GetEncryptionInfo", "ppInfo", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.encryption->GetEncryptionInfo(nullptr); }},
      {"EncryptionInfo::OnEncyptionInfoAccepted", "requestId", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.encryption->OnEncyptionInfoAccepted(nullptr); }},
      {"EncryptionInfo::OnEncyptionInfoFailed", "requestId", 1187, kNoAnswer,
       [](Objects& o, Outs&) { o.encryption->OnEncyptionInfoFailed(nullptr, 5); }},
  };
}

// Makes the table anew and calls its rows in order on the same objects, so a row also runs after
// whatever the earlier ones did. The checks are not fatal: one wrong slot is reported and the walk
// goes on to the next.
void WalkEverySlot(Objects& o, const char* phase) {
  for (const Row& row : Rows()) {
    // Leaves out the four ItemsFile rows as long as there is no file to call, which is the case in
    // the first walk.
    if (row.needsFile && !o.file) continue;
    // Names the row in each failure below, for example "started: Tasks::SendTaskAction with taskId
    // null". Without it the failures of all rows would point at the same few lines.
    SCOPED_TRACE(std::string(phase) + ": " + row.slot + " with " + row.argument + " null");
    Outs out;
    // A raise ends the row's lambda but not the walk, and leaves its code and parameter name for
    // the checks below.
    const CaughtError e = Catch([&] { row.call(o, out); });
    // Checked apart from the code, so that a raise is also noticed in a row that expects none.
    // Such a row has code 0 and needs both thrown to be false and e.code to be 0.
    EXPECT_EQ(row.code != 0, e.thrown);
    EXPECT_EQ(row.code, e.code);
    // The parameter's name is compared for 1187 alone. The rows that expect 1183 are checked by
    // their code, and their argument serves the trace.
    if (row.code == 1187) {
      EXPECT_EQ(row.argument, e.param);
    }
    // When the slot raises, the assignment in the lambda is not reached and the answer stays
    // kNoAnswer. That is why PolicySettings::DeleteSection expects kNoAnswer with its 1187, while
    // ProductSettings::DeleteSection, which returns, expects 1.
    EXPECT_EQ(row.answer, out.answer);
    // Holds for rows that succeed too: GetItemInfo with a null name raises nothing and must still
    // leave its out-pointer at the preset.
    EXPECT_TRUE(out.Kept()) << "an out-value was written";
  }
}

// A quarantined object with its threat, so that an item's file exists.
void StoreThreatItem() {
  // The simulated product is reached through the loaded agent, so this is called after Load; the
  // test calls it once integration has been reported as running.
  velda::testbed::Control* product = qvr::testbed::agent::LoadedSimulatedProductControl();
  ASSERT_NE(nullptr, product);
  // The first number is the object's id, which kThreatItem repeats as text.
  qvr::test::StoreQuarantinedThreat(product, {0xA1, 0x1234, "MZ the quarantined object", L"C:\\bad.exe"});
}

// One session goes through both phases: the interfaces are fetched once, walked before
// StartIntegration, and walked again once the product is linked and an items file exists. The same
// pointers must give the same answers to a null in either state.
TEST(SlotArguments, EverySlotSurvivesEachNullArgumentStartedAndNot) {
  qvr::testbed::agent::ProductInstallation installation(L"");
  ASSERT_TRUE(installation.Written());
  qvr::testbed::agent::SimulatedAgent agent;
  ASSERT_TRUE(agent.Load()) << "LoadLibraryW failed: " << agent.LastError();
  Objects o;
  o.root = agent.CreateConnector();
  ASSERT_NE(nullptr, o.root);
  // A fatal failure inside Fill or Query ends just that helper, so the test has to ask for it
  // here; otherwise the walk would call through empty Refs.
  ASSERT_NO_FATAL_FAILURE(Fill(o));

  WalkEverySlot(o, "not started");

  qvr::testbed::agent::RecordingNotifier notifier;
  ASSERT_FALSE(Catch([&] { o.root->StartIntegration(&notifier); }).thrown);
  // Waits for this one operation and not for just any call, so that other notifications arriving
  // earlier do not start the second walk too soon.
  ASSERT_TRUE(notifier.WaitFor([](const auto& calls) {
    for (const auto& call : calls)
      if (call.operation == "ApplicationStateChange") return true;
    return false;
  }));
  // The item is stored before its file is asked for. The check around the call stops the test if
  // the simulated product was not found.
  ASSERT_NO_FATAL_FAILURE(StoreThreatItem());
  ZQCONN::NetworkListItemsFile* file = nullptr;
  // The same slot that the table calls with nulls, here with all its arguments valid. The file it
  // gives makes the ItemsFile rows of the second walk possible.
  const CaughtError got = Catch([&] { o.list->GetItemFile(L"Quarantine", kThreatItem, &file); });
  ASSERT_FALSE(got.thrown) << got.code;
  ASSERT_NE(nullptr, file);
  // Hands the reference over to the session's objects; from here on the walk no longer skips the
  // rows that need a file.
  o.file.reset(file);

  WalkEverySlot(o, "started");

  // The file exists only while integration runs, so it is let go before the stop.
  o.file.reset();
  EXPECT_TRUE(o.root->StopIntegration());
  // These interfaces were there before the start and are held across the stop. All of them have to
  // be released before the root, or the count checked below could include references of the test's
  // own.
  o.modifier.reset();
  o.list.reset();
  o.firewall.reset();
  o.profiles.reset();
  o.defaults.reset();
  o.encryption.reset();
  o.product.reset();
  o.policy.reset();
  o.taskSettings.reset();
  o.tasks.reset();
  o.hub.reset();
  // The module keeps its own reference on the root until it is shut down.
  EXPECT_EQ(1, o.root->Release());
  agent.Deinit();
}

}  // namespace

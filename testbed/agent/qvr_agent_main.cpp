// qvr-agent.exe: the demo session of the simulated agent. It installs the
// simulated product for the session (the registry values the connector
// reads, a trace folder in the output folder), loads the connector, creates
// the root, queries it, starts integration for real, shows what the members
// answer and where the connector's trace file went with its first lines;
// then it stops, releases, deinitialises and removes the installation again.
//
// Usage: qvr-agent.exe [output folder]   (the trace file is written to
// "<output folder>\trace", item files to "<output folder>\items")
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqconn_app_firewall_hook.h"
#include "sdk/agent/zqpar.h"
#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqmxpwd.h"
#include "sdk/agent/zqpar.h"
#include "sdk/agent/zqsch.h"
#include "testbed/agent/demo_encryption_session.h"
#include "testbed/agent/demo_hub_session.h"
#include "testbed/agent/demo_item_files.h"
#include "testbed/agent/demo_network_lists.h"
#include "testbed/agent/demo_product_session.h"
#include "testbed/agent/product_installation.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/root_members.h"
#include "testbed/agent/settings_demo.h"
#include "testbed/agent/simulated_product_control.h"
#include "testbed/agent/simulated_agent.h"
#include "testbed/velda/control.h"

using qvr::testbed::agent::ProductInstallation;
using qvr::testbed::agent::ShowItemFiles;
using qvr::testbed::agent::RecordingNotifier;
using qvr::testbed::agent::SimulatedAgent;

namespace {

// Converts UTF-16 to UTF-8 in two calls: the first only measures, the second fills a string of
// that size. The length is passed explicitly, so no terminator is counted: L"é" is one unit and
// gives two bytes. Empty text returns early because WideCharToMultiByte fails for a length of 0.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

// The names are string literals, so the caller frees nothing. A code outside the list comes back
// as "unknown"; Attempt prints the number beside it.
const char* ErrorName(long code) {
  switch (code) {
    case ZQSTDERR_OPERATION_FAILED: return "ZQSTDERR_OPERATION_FAILED";
    case ZQSTDERR_NO_MEMORY: return "ZQSTDERR_NO_MEMORY";
    case ZQSTDERR_NOT_INITIALIZED: return "ZQSTDERR_NOT_INITIALIZED";
    case ZQSTDERR_OBJECT_NOT_FOUND: return "ZQSTDERR_OBJECT_NOT_FOUND";
    case ZQSTDERR_INVALID_ARGUMENT: return "ZQSTDERR_INVALID_ARGUMENT";
    case ZQSTDERR_OUT_OF_RANGE: return "ZQSTDERR_OUT_OF_RANGE";
    case ZQSTDERR_NO_TASK_MANAGER: return "ZQSTDERR_NO_TASK_MANAGER";
    case ZQSTDERR_NOT_IMPLEMENTED: return "ZQSTDERR_NOT_IMPLEMENTED";
    case ZQSTDERR_PRODUCT_UNAVAILABLE: return "ZQSTDERR_PRODUCT_UNAVAILABLE";
    case ZQSTDERR_TASK_WRITE_FAILED: return "ZQSTDERR_TASK_WRITE_FAILED";
    case ZQSTDERR_SECTION_WRITE_FAILED: return "ZQSTDERR_SECTION_WRITE_FAILED";
    default: return "unknown";
  }
}

// Runs one agent call and prints how it ended. Returns the agent error code,
// or 0 when the call returned.
template <class Call>
long Attempt(const char* what, Call call) {
  // Only errors thrown as ZQERR::Error* are caught here; any other exception passes through to the
  // caller.
  try {
    call();
    std::printf("  %-44s returned\n", what);
    return 0;
  } catch (ZQERR::Error* error) {
    long code = error != nullptr ? error->GetId() : 0;
    // The pointer into a temporary Narrow result is valid here, since the temporary lives until
    // printf has returned. Module and message are read before the error is released.
    std::printf("  %-44s agent error %ld (%s) from module %s: %s\n", what, code, ErrorName(code),
                error != nullptr && error->GetModule() ? error->GetModule() : "?",
                error != nullptr && error->GetMsg() ? Narrow(error->GetMsg()).c_str() : "");
    if (error != nullptr) error->Release();
    return code;
  }
}

// A value of the Params as text for the session's lines.
std::string ValueText(ZQPAR::Params* params, const wchar_t* name) {
  ZQPAR::Value* value = nullptr;
  // A null params, a missing name and a null value all give "(none)", so callers can pass a
  // pointer that an earlier call left null.
  if (params == nullptr || !params->GetValueNoThrow(name, &value) || value == nullptr) return "(none)";
  std::string text;
  // The type tag has to be checked before the cast, since static_cast does not verify what the
  // value really is.
  switch (value->GetType()) {
    case ZQPAR::STRING_T:
      text = "\"" + Narrow(static_cast<ZQPAR::StringValue*>(value)->GetValue()) + "\"";
      break;
    case ZQPAR::INT_T:
      text = std::to_string(static_cast<ZQPAR::IntValue*>(value)->GetValue());
      break;
    case ZQPAR::BOOL_T:
      text = static_cast<ZQPAR::BoolValue*>(value)->GetValue() ? "true" : "false";
      break;
    case ZQPAR::BINARY_T:
      // Only the size is shown, so a stored password does not appear in the output, not even in
      // its protected form.
      text = std::to_string(static_cast<ZQPAR::BinaryValue*>(value)->GetSize()) + " protected bytes";
      break;
    default:
      text = "(type " + std::to_string(value->GetType()) + ")";
  }
  value->Release();
  return text;
}

// CreateValue hands this function a reference, which it gives up once the value is stored under
// the name. params must not be null.
void SetValueText(ZQPAR::Params* params, const wchar_t* name, const wchar_t* text) {
  ZQPAR::StringValue* value = nullptr;
  ZQPAR::CreateValue(text, &value);
  params->SetValue(name, value);
  value->Release();
}

// Handles the reference as SetValueText does, for a number.
void SetValueInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  ZQPAR::IntValue* value = nullptr;
  ZQPAR::CreateValue(number, &value);
  params->SetValue(name, value);
  value->Release();
}

// Reads one task and prints its type, schedule and account.
void ShowTask(ZQCONN::TaskSettingsSynchronizer2* taskSettings, const wchar_t* id) {
  // The outputs start as null so that the printing and the clean-up below can tell what GetTask
  // filled in.
  wchar_t* type = nullptr;
  ZQSCH::Task* task = nullptr;
  ZQPAR::Params* params = nullptr;
  ZQPAR::Params* info = nullptr;
  std::string label = "GetTask(\"" + Narrow(id) + "\")";
  if (Attempt(label.c_str(), [&] { taskSettings->GetTask(id, &type, &task, &params, &info); }) != 0) return;
  long period = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The schedule is borrowed from the task and not freed here, so it must not be used after the
  // task is deleted below.
  ZQSCH::Schedule* schedule = task != nullptr ? task->GetSchedule() : nullptr;
  const bool hasPeriod = schedule != nullptr && schedule->GetPeriod(&period);
  // Only schedules of days, weeks and months have a time of day.
  const long kind = schedule != nullptr ? schedule->GetType() : -1L;
  // For other kinds, and for -1 when there is no schedule, GetExecutionTime is not called and the
  // line says "no time of day".
  const bool hasTime =
      kind == ZQSCH::SCHEDULE_EVERYDAY || kind == ZQSCH::SCHEDULE_EVERYWEEK || kind == ZQSCH::SCHEDULE_EVERYMONTH;
  if (hasTime) schedule->GetExecutionTime(&day, &hour, &minute, &second);
  // Pads to two digits by hand: hour 9 and minute 5 give "0", "9", ":0" and "5", so "09:05". The
  // day and the second are read but not shown.
  const std::string at =
      hasTime ? (hour < 10 ? "0" : "") + std::to_string(hour) + (minute < 10 ? ":0" : ":") + std::to_string(minute)
              : std::string("no time of day");
  std::printf("    type \"%s\", display name %s, schedule kind %ld (subtype %s), period %s, %s\n",
              Narrow(type ? type : L"").c_str(), ValueText(info, L"DisplayName").c_str(), kind,
              ValueText(info, L"zqprts-TaskScheduleSubtype").c_str(),
              hasPeriod ? std::to_string(period).c_str() : "none", at.c_str());
  std::printf("    account %s, password %s\n", ValueText(params, L"zqprts-TaskAccountUser").c_str(),
              ValueText(params, L"zqprts-TaskAccountPassword").c_str());
  // Each result is freed in its own way: ZQSTD_FreeWSTR for the string, delete for the task,
  // Release for the reference-counted parameters.
  ZQSTD_FreeWSTR(type);
  delete task;
  if (params != nullptr) params->Release();
  if (info != nullptr) info->Release();
}

// The task session: the list, one task read with its schedule, a new task
// with a daily schedule and an account written and read back, and deleted.
void ShowTaskSession(ZQCONN::TaskSettingsSynchronizer2* taskSettings) {
  std::printf("The product's tasks:\n");
  ZQSTD::TYWSTRARR ids{nullptr, 0};
  // The link connects on its own thread shortly after start-up.
  long error = ZQSTDERR_PRODUCT_UNAVAILABLE;
  // Tries at most 50 times with 100 ms after each failure, about five seconds of waiting in all.
  // Only ZQSTDERR_PRODUCT_UNAVAILABLE leads to another try; success or a different error ends the
  // loop.
  for (int attempt = 0; attempt < 50 && error == ZQSTDERR_PRODUCT_UNAVAILABLE; ++attempt) {
    try {
      taskSettings->GetTasksList(ids);
      error = 0;
    } catch (ZQERR::Error* e) {
      error = e != nullptr ? e->GetId() : 0;
      if (e != nullptr) e->Release();
      ::Sleep(100);
    }
  }
  if (error != 0) {
    // The loop released its errors without printing them, so the call is made once more through
    // Attempt to show the module and message.
    Attempt("TaskSettingsSynchronizer2::GetTasksList", [&] { taskSettings->GetTasksList(ids); });
    return;
  }
  std::printf("  GetTasksList: %lu task(s)\n", ids.count);
  for (unsigned long k = 0; k < ids.count; ++k) std::printf("    %s\n", Narrow(ids.items[k]).c_str());
  if (ids.count > 0) ShowTask(taskSettings, ids.items[0]);
  // The array belongs to this function and is freed only after its first id has been used for
  // ShowTask.
  ZQSTD_FreeArrayWSTR(&ids);

  wchar_t* id = nullptr;
  if (Attempt("GetNewTaskId(\"ods\")", [&] { id = taskSettings->GetNewTaskId(L"ods"); }) != 0) return;
  std::printf("    new id \"%s\"\n", Narrow(id).c_str());
  ZQSCH::Schedule* daily = ZQSCH_CreateEverydaySchedule();
  daily->SetPeriod(1);
  // The arguments are day, hour, minute and second, in the order GetExecutionTime reads them back
  // in ShowTask: 10:30:00, with day 0.
  daily->SetExecutionTime(0, 10, 30, 0);
  ZQSCH::Task* task = ZQSCH_CreateTask();
  task->SetSchedule(daily);
  // SetSchedule leaves the ownership of daily here, so it is deleted now; the task itself lives
  // until the end of the function.
  delete daily;
  ZQPAR::Params* params = nullptr;
  ZQPAR::Params* info = nullptr;
  ZQPAR_CreateParams(&params);
  ZQPAR_CreateParams(&info);
  SetValueText(params, L"zqprts-TaskAccountUser", L"demo-operator");
  const wchar_t password[] = L"demo-password";
  void* blob = nullptr;
  unsigned long blobSize = 0;
  // The size is in bytes and leaves out the terminator: 13 characters of two bytes make 26, where
  // sizeof gives 28. The password is added only when protection succeeds with 0; otherwise the
  // task is put without one.
  if (ZQMXPWD::ProtectDataLocally(password, sizeof(password) - sizeof(wchar_t), &blob, &blobSize) == 0) {
    ZQPAR::BinaryValue* value = nullptr;
    ZQPAR::CreateValue(blob, blobSize, &value);
    params->SetValue(L"zqprts-TaskAccountPassword", value);
    value->Release();
    // The blob came from ZQMXPWD, so it goes back through that library's own Free, once the value
    // has been made from it.
    ZQMXPWD::Free(blob);
  }
  SetValueText(info, L"DisplayName", L"Demo scan");
  SetValueInt(info, L"zqprts-TaskScheduleSubtype", 2);
  ZQPAR::Params* unused = nullptr;
  ZQPAR::Params* remaining = nullptr;
  std::printf("  a daily task at 10:30 run as \"demo-operator\":\n");
  // The task is read back and deleted only when PutTask succeeded. The clean-up after this block
  // runs either way, so both outputs are checked for null there.
  if (Attempt("PutTask", [&] { taskSettings->PutTask(id, L"ods", task, params, info, &unused, &remaining); }) == 0) {
    ShowTask(taskSettings, id);
    // Stays false when DeleteTask throws, since the assignment is then not reached.
    bool deleted = false;
    Attempt("DeleteTask", [&] { deleted = taskSettings->DeleteTask(id); });
    std::printf("    deleted: %s\n", deleted ? "true" : "false");
  }
  if (unused != nullptr) unused->Release();
  if (remaining != nullptr) remaining->Release();
  params->Release();
  info->Release();
  delete task;
  ZQSTD_FreeWSTR(id);
}

// The ports element as the agent writes it; a negative type leaves the
// element empty.
void AddPort(ZQPAR::ArrayValue* list, unsigned long at, long type, long port, long direction) {
  ZQPAR::Params* element = nullptr;
  ZQPAR_CreateParams(&element);
  // With a negative type the three values are left out, but the Params is still put into the list,
  // so its position is filled.
  if (type >= 0) {
    const std::pair<const wchar_t*, long> values[] = {{L"port_type", type}, {L"port", port}, {L"direction", direction}};
    for (const auto& value : values) {
      ZQPAR::IntValue* number = nullptr;
      ZQPAR::CreateValue(value.second, &number);
      element->AddValue(value.first, number);
      number->Release();
    }
  }
  // The array takes values, so the Params is first wrapped in a ParamsValue. Both local references
  // are dropped once the item is in the list.
  ZQPAR::ParamsValue* item = nullptr;
  ZQPAR::CreateValue(element, &item);
  // The index must lie within the size the caller gave the list before.
  list->SetAt(at, item);
  item->Release();
  element->Release();
}

// What the simulated product's intrusion prevention component received, seen
// through the control interface of the simulated framework the connector
// loaded into this process.
velda::testbed::HipsControl* SimulatedHips() {
  velda::testbed::Control* control = qvr::testbed::agent::LoadedSimulatedProductControl();
  // Null when the simulated framework's control is not there or has no such component, so callers
  // must check the result.
  return control != nullptr ? control->Hips() : nullptr;
}

// The ports are built as an array, handed to the hook and then looked up in what the simulated
// component received. main calls this even when StartIntegration failed, so nothing here may rely
// on a linked product.
void ShowFirewallRules(ZQCONN::AppSynchronizer* app, RecordingNotifier& notifier) {
  std::printf("The agent's firewall ports through the firewall hook:\n");
  void* object = nullptr;
  if (!app->QueryInterface("ZQCONN::AppFirewallHook", &object)) {
    std::printf("  the application synchronizer has no firewall hook\n");
    return;
  }
  // The cast from void* holds only because the object was asked for by this very interface name.
  // The query's reference is given back by hook->Release() below.
  auto* hook = static_cast<ZQCONN::AppFirewallHook*>(object);
  // The rules go to the product once the connector task has attached to it.
  for (int i = 0; i < 50; ++i) {
    // Looks through the recorded calls up to 50 times, 100 ms apart, so for about five seconds,
    // and then goes on whether the state change came or not.
    bool running = false;
    for (const auto& call : notifier.Calls()) running = running || call.operation == "ApplicationStateChange";
    if (running) break;
    ::Sleep(100);
  }
  ZQPAR::Params* ports = nullptr;
  ZQPAR_CreateParams(&ports);
  ZQPAR::ValuesFactory* factory = nullptr;
  ZQPAR_CreateValuesFactory(&factory);
  ZQPAR::ArrayValue* list = nullptr;
  factory->CreateArrayValue(&list);
  factory->Release();
  // The size is set first because AddPort fills the positions 0 to 3 with SetAt.
  list->SetSize(4);
  AddPort(list, 0, 1, 80, 1);     // TCP 80 in
  AddPort(list, 1, 2, 53, 3);     // UDP 53 in and out
  // 65616 is 65536 + 80, so cut down to 16 bits it would pass for port 80; only a check of the
  // full number tells them apart.
  AddPort(list, 2, 1, 65616, 1);  // not a port: skipped
  AddPort(list, 3, -1, 0, 0);     // an empty element
  ports->AddValue(L"ports", list);
  list->Release();
  std::printf("  ports: TCP 80 in, UDP 53 in and out, TCP 65616 in, an empty element\n");
  Attempt("AppFirewallHook::SetupFirewallRules", [&] { hook->SetupFirewallRules(ports); });
  ports->Release();
  hook->Release();

  velda::testbed::HipsControl* hips = SimulatedHips();
  // Without the component the list is empty, just as when it received nothing, and the line below
  // is printed in both cases.
  const std::vector<velda::testbed::AgentFirewallSettingsCopy> received =
      hips != nullptr ? hips->SettingsReceived() : std::vector<velda::testbed::AgentFirewallSettingsCopy>();
  if (received.empty()) std::printf("  the product received no rules (not attached): the connector keeps them\n");
  for (const auto& settings : received) {
    std::printf("  the product's intrusion prevention received agent firewall settings 0x%08X, mode %u, %u rules:\n",
                static_cast<unsigned>(settings.serid), static_cast<unsigned>(settings.mode),
                static_cast<unsigned>(settings.packetRules.size()));
    for (const auto& rule : settings.packetRules) {
      // 6 is the IP protocol number of TCP; any other value is printed as UDP. A rule without
      // ports shows 0-0, and of several port ranges only the first is shown.
      std::printf("    %s port %u-%u, direction %u, flags %u\n", rule.protocol == 6 ? "TCP" : "UDP",
                  rule.firstPorts.empty() ? 0u : rule.firstPorts[0].first,
                  rule.firstPorts.empty() ? 0u : rule.firstPorts[0].second, static_cast<unsigned>(rule.direction),
                  static_cast<unsigned>(rule.flags));
    }
  }
  if (hips == nullptr) return;
  // Value-initialised, so the rule count printed below is 0 if the request fills in nothing.
  velda::testbed::AgentFirewallSettingsCopy answer{};
  const velda::result_t asked = hips->RequestAgentRules(&answer, 1);
  std::printf(
      "  the product asks for the agent's rules (message 0x9D055A72): answered %ld, %u rules in place of its own one\n",
      static_cast<long>(asked), static_cast<unsigned>(answer.packetRules.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Without buffering each line is out before the next call into the connector, so the output
  // shows how far the session came if the process dies there.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::printf("qvr-agent: a simulated management agent session with QVRCon.dll\n");
  std::wstring output = ProductInstallation::ProgramFolder() + L"\\demo-output";
  if (argc > 1) {
    // With a length of -1 the size counts the terminator: "out" gives 4, hence a string of 3
    // characters. An empty argument gives 1 and leaves nothing to convert. CP_ACP fits because
    // argv holds text in the ANSI code page.
    int size = ::MultiByteToWideChar(CP_ACP, 0, argv[1], -1, nullptr, 0);
    std::wstring given(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1) ::MultiByteToWideChar(CP_ACP, 0, argv[1], -1, &given[0], size);
    output = given;
  }
  ::CreateDirectoryW(output.c_str(), nullptr);
  std::printf("  output folder: %s\n", Narrow(output).c_str());
  // The trace folder of an earlier session is emptied by this one's end.
  ProductInstallation product(output + L"\\trace");
  product.KeepTraceFolder();
  // The connector is not loaded yet, so the files found now come from earlier sessions. Deleting
  // them at this point keeps them out of the list printed at the end.
  for (const std::wstring& old : product.TraceFiles()) ::DeleteFileW(old.c_str());
  std::printf("  simulated product installed: ProductRoot %s, trace folder %s\\trace (%s)\n",
              Narrow(ProductInstallation::ProgramFolder()).c_str(), Narrow(output).c_str(),
              product.Written() ? "written" : "could not be written");

  // Declared after product and therefore destroyed before it, so the registry values outlast the
  // agent object on each return path.
  SimulatedAgent agent;
  std::wstring path = SimulatedAgent::DefaultConnectorPath();
  if (!agent.Load(path)) {
    std::printf("  LoadLibraryW(%s) failed: error %lu\n", Narrow(path).c_str(), agent.LastError());
    return 1;
  }
  std::printf("  LoadLibraryW(%s): loaded, three exports found\n", Narrow(path).c_str());

  // -1 stays visible in the output if the call does not set the value; result below works the same
  // way.
  long value = -1;
  bool initialised = agent.Init(&value);
  std::printf("  ZQCONN_Init                                  %s, value %ld\n", initialised ? "true" : "false", value);

  long result = -1;
  ZQCONN::Connector* root = agent.CreateConnector(&result);
  std::printf("  ZQCONN_CreateConnector                       root %s, result %ld\n", root ? "created" : "missing", result);
  if (root == nullptr) return 1;

  // The last name differs from the second only in letter case, so its answer shows whether the
  // connector compares names exactly.
  const char* names[] = {"ZQSTD::ZQBaseQI", "ZQCONN::Connector", "ZQCONN::AppSynchronizer", "zqconn::connector"};
  for (const char* name : names) {
    void* object = nullptr;
    bool found = root->QueryInterface(name, &object);
    // The padding is 26 less the length of the name, which lines the answers up: "ZQSTD::ZQBaseQI"
    // has 15 characters and gets 11 spaces.
    std::printf("  QueryInterface(\"%s\")%*s %s%s\n", name, static_cast<int>(26 - std::string(name).size()), "",
                found ? "true" : "false", found ? (object == root ? ", the root itself" : ", another object") : "");
    // A successful query leaves a reference with the caller, also when the object is the root
    // itself, so it is dropped at once.
    if (found) static_cast<ZQCONN::Connector*>(object)->Release();
  }

  qvr::testbed::agent::RootMembers members(root);
  // These are plain copies of the pointers with no reference of their own; they must not be used
  // after members.Release() below.
  ZQCONN::SettingsSynchronizer* productSettings = members.productSettings;
  ZQCONN::SettingsSynchronizer* policySettings = members.policySettings;
  ZQCONN::TaskSettingsSynchronizer2* taskSettings = members.taskSettings;
  ZQCONN::TasksSynchronizer* tasks = members.tasks;
  ZQCONN::AppSynchronizer* app = members.app;
  std::printf("  members: product settings %s, policy settings %s, task settings %s, tasks %s, application %s\n",
              productSettings ? "yes" : "no", policySettings ? "yes" : "no", taskSettings ? "yes" : "no",
              tasks ? "yes" : "no", app ? "yes" : "no");

  // The connector gets a pointer to this local object, whose Release never deletes it. It must
  // therefore outlive the connector's use of it, which is why the stop and the releases are
  // explicit calls below.
  RecordingNotifier notifier;
  // Set before the start, so the version is there whenever the connector asks the notifier for it.
  notifier.SetNodarVersion(0x000B000100020003ULL);
  std::printf("StartIntegration against the simulated product:\n");
  // The result decides what runs below: steps that need the running integration are skipped unless
  // it is 0, while the GetSection calls and the firewall rules are tried in either case.
  long startError = Attempt("StartIntegration(notifier)", [&] { root->StartIntegration(&notifier); });
  if (startError == 0)
    std::printf("  -> integration started: framework, tracer, platform locator, receiver, thread pool and\n"
                "     connector task are up; the connector task waits for the product's Task Manager\n");
  else
    std::printf("  -> integration did not start\n");
  if (startError == 0) qvr::testbed::agent::ShowProductLinkSession(notifier);
  if (startError == 0) qvr::testbed::agent::ShowHubSession(app, tasks, taskSettings);
  if (startError == 0) qvr::testbed::agent::ShowEncryptionSession(app, notifier);
  std::printf("The settings members with the product link:\n");
  ZQPAR::Params* section = nullptr;
  Attempt("Product settings GetSection(\"Protection\")", [&] { productSettings->GetSection(L"Protection", 0, &section); });
  Attempt("Policy settings GetSection(\"Protection\")", [&] { policySettings->GetSection(L"Protection", 0, &section); });
  if (startError == 0) ShowTaskSession(taskSettings);

  if (startError == 0) ShowItemFiles(app, notifier, output);
  if (startError == 0) qvr::testbed::agent::ShowNetworkLists(app);
  ShowFirewallRules(app, notifier);
  if (startError == 0) {
    // The connect reports the protection's state once the product is linked.
    notifier.WaitFor([](const std::vector<qvr::testbed::agent::NotifierCall>& calls) { return !calls.empty(); });
    // Runs after the wait even if no notifier call arrived in time, since the result of WaitFor is
    // not used.
    qvr::testbed::agent::ShowSettings(productSettings, policySettings, app);
  }

  std::printf("Stopping:\n");
  // Called also when the start failed; the result is only printed and does not change the shutdown
  // that follows.
  bool stopped = root->StopIntegration();
  std::printf("  StopIntegration                              %s\n", stopped ? "true" : "false");
  std::printf("  notifier calls received: %u\n", static_cast<unsigned>(notifier.Calls().size()));
  std::vector<std::wstring> traces = product.TraceFiles();
  if (traces.empty()) std::printf("  no trace file was written\n");
  for (const std::wstring& trace : traces) {
    std::printf("  trace file: %s\n", Narrow(trace).c_str());
    std::string content = ProductInstallation::ReadFile(trace);
    // Shows at most 12 lines and drops a '\r' before the '\n'. For "a\r\nb" the first line ends at
    // 2 and position becomes 3; the second has no '\n', ends at the size 4, and position becomes
    // 5, so the loop stops and no "..." follows.
    size_t position = 0;
    for (int line = 0; line < 12 && position < content.size(); ++line) {
      size_t end = content.find('\n', position);
      if (end == std::string::npos) end = content.size();
      std::string text = content.substr(position, end - position);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      std::printf("    | %s\n", text.c_str());
      position = end + 1;
    }
    if (position < content.size()) std::printf("    | ...\n");
  }

  // The order matters: members and root are released while the module is still loaded, then it is
  // deinitialised, and unloading comes last. A call into one of its objects after that would run
  // code no longer in the process.
  members.Release();
  long left = root->Release();
  std::printf("  root released by the agent (module still holds %ld)\n", left);
  agent.Deinit();
  std::printf("  ZQCONN_Deinit                                done\n");
  agent.Unload();
  std::printf("  FreeLibrary                                  done\n");
  std::printf("qvr-agent: session ended; StartIntegration %s\n",
              startError == 0 ? "succeeded" : "failed with the agent error shown above");
  // A failed StartIntegration still ends with 0; 1 is returned only when the library did not load
  // or no root was created.
  return 0;
}

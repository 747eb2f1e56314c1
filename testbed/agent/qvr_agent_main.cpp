// qvr-agent.exe: the demo session of the simulated agent. It loads the
// connector, creates the root, queries it, tries to start integration, and
// prints what happens, including what the connector cannot do yet; then it
// stops, releases and deinitialises.
//
// Usage: qvr-agent.exe [output folder]   (the folder receives item files
// once the connector serves them; nothing is written to it yet)
#include <windows.h>

#include <cstdio>
#include <string>

#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqerr.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/simulated_agent.h"

using qvr::testbed::agent::RecordingNotifier;
using qvr::testbed::agent::SimulatedAgent;

namespace {

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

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
  try {
    call();
    std::printf("  %-44s returned\n", what);
    return 0;
  } catch (ZQERR::Error* error) {
    long code = error != nullptr ? error->GetId() : 0;
    std::printf("  %-44s agent error %ld (%s) from module %s: %s\n", what, code, ErrorName(code),
                error != nullptr && error->GetModule() ? error->GetModule() : "?",
                error != nullptr && error->GetMsg() ? Narrow(error->GetMsg()).c_str() : "");
    if (error != nullptr) error->Release();
    return code;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::printf("qvr-agent: a simulated management agent session with QVRCon.dll\n");
  if (argc > 1) std::printf("  output folder: %s (nothing is written there yet)\n", argv[1]);

  SimulatedAgent agent;
  std::wstring path = SimulatedAgent::DefaultConnectorPath();
  if (!agent.Load(path)) {
    std::printf("  LoadLibraryW(%s) failed: error %lu\n", Narrow(path).c_str(), agent.LastError());
    return 1;
  }
  std::printf("  LoadLibraryW(%s): loaded, three exports found\n", Narrow(path).c_str());

  long value = -1;
  bool initialised = agent.Init(&value);
  std::printf("  ZQCONN_Init                                  %s, value %ld\n", initialised ? "true" : "false", value);

  long result = -1;
  ZQCONN::Connector* root = agent.CreateConnector(&result);
  std::printf("  ZQCONN_CreateConnector                       root %s, result %ld\n", root ? "created" : "missing", result);
  if (root == nullptr) return 1;

  const char* names[] = {"ZQSTD::ZQBaseQI", "ZQCONN::Connector", "ZQCONN::AppSynchronizer", "zqconn::connector"};
  for (const char* name : names) {
    void* object = nullptr;
    bool found = root->QueryInterface(name, &object);
    std::printf("  QueryInterface(\"%s\")%*s %s%s\n", name, static_cast<int>(26 - std::string(name).size()), "",
                found ? "true" : "false", found ? (object == root ? ", the root itself" : ", another object") : "");
    if (found) static_cast<ZQCONN::Connector*>(object)->Release();
  }

  ZQCONN::SettingsSynchronizer* productSettings = nullptr;
  ZQCONN::SettingsSynchronizer* policySettings = nullptr;
  ZQCONN::TaskSettingsSynchronizer2* taskSettings = nullptr;
  ZQCONN::TasksSynchronizer* tasks = nullptr;
  ZQCONN::AppSynchronizer* app = nullptr;
  root->GetProductSettingsSynchronizer(&productSettings);
  root->GetPolicySettingsSynchronizer(&policySettings);
  root->GetTaskSettingsSynchronizer(&taskSettings);
  root->GetTasksSynchronizer(&tasks);
  root->GetAppSynchronizer(&app);
  std::printf("  members: product settings %s, policy settings %s, task settings %s, tasks %s, application %s\n",
              productSettings ? "yes" : "no", policySettings ? "yes" : "no", taskSettings ? "yes" : "no",
              tasks ? "yes" : "no", app ? "yes" : "no");

  RecordingNotifier notifier;
  notifier.SetNodarVersion(0x000B000100020003ULL);
  std::printf("StartIntegration (the connector's link to the product is not built yet):\n");
  long startError = Attempt("StartIntegration(notifier)", [&] { root->StartIntegration(&notifier); });
  if (startError == ZQSTDERR_NOT_INITIALIZED)
    std::printf("  -> integration did not start: the product link cannot be made yet\n");

  std::printf("The members without a product link:\n");
  int appState = -1;
  Attempt("AppSynchronizer::GetApplicationState", [&] { app->GetApplicationState(appState, nullptr, nullptr); });
  int taskState = -1;
  Attempt("TasksSynchronizer::GetTaskStatus(\"Scan_My_Computer\")",
          [&] { tasks->GetTaskStatus(L"Scan_My_Computer", taskState, nullptr, nullptr); });
  ZQPAR::Params* section = nullptr;
  Attempt("Product settings GetSection(\"Protection\")", [&] { productSettings->GetSection(L"Protection", 0, &section); });
  Attempt("Policy settings GetSection(\"Protection\")", [&] { policySettings->GetSection(L"Protection", 0, &section); });
  ZQSTD::TYWSTRARR taskIds{nullptr, 0};
  Attempt("TaskSettingsSynchronizer2::GetTasksList", [&] { taskSettings->GetTasksList(taskIds); });

  std::printf("Stopping:\n");
  bool stopped = root->StopIntegration();
  std::printf("  StopIntegration                              %s\n", stopped ? "true" : "false");
  std::printf("  notifier calls received: %u\n", static_cast<unsigned>(notifier.Calls().size()));

  app->Release();
  tasks->Release();
  taskSettings->Release();
  policySettings->Release();
  productSettings->Release();
  long left = root->Release();
  std::printf("  root released by the agent (module still holds %ld)\n", left);
  agent.Deinit();
  std::printf("  ZQCONN_Deinit                                done\n");
  agent.Unload();
  std::printf("  FreeLibrary                                  done\n");
  std::printf("qvr-agent: session ended; StartIntegration %s\n",
              startError == 0 ? "succeeded" : "failed with the agent error shown above");
  return 0;
}

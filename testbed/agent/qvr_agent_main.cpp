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
#include <vector>

#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqerr.h"
#include "testbed/agent/demo_item_files.h"
#include "testbed/agent/demo_product_session.h"
#include "testbed/agent/product_installation.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/settings_demo.h"
#include "testbed/agent/simulated_agent.h"

using qvr::testbed::agent::ProductInstallation;
using qvr::testbed::agent::ShowItemFiles;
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
  std::wstring output = ProductInstallation::ProgramFolder() + L"\\demo-output";
  if (argc > 1) {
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
  for (const std::wstring& old : product.TraceFiles()) ::DeleteFileW(old.c_str());
  std::printf("  simulated product installed: ProductRoot %s, trace folder %s\\trace (%s)\n",
              Narrow(ProductInstallation::ProgramFolder()).c_str(), Narrow(output).c_str(),
              product.Written() ? "written" : "could not be written");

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
  std::printf("StartIntegration against the simulated product:\n");
  long startError = Attempt("StartIntegration(notifier)", [&] { root->StartIntegration(&notifier); });
  if (startError == 0)
    std::printf("  -> integration started: framework, tracer, platform locator, receiver, thread pool and\n"
                "     connector task are up; the connector task waits for the product's Task Manager\n");
  else
    std::printf("  -> integration did not start\n");
  if (startError == 0) qvr::testbed::agent::ShowProductLinkSession(notifier);
  std::printf("The members with the product link (the operations behind it are not built yet):\n");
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

  if (startError == 0) ShowItemFiles(app, notifier, output);
  if (startError == 0) {
    // The connect reports the protection's state once the product is linked.
    notifier.WaitFor([](const std::vector<qvr::testbed::agent::NotifierCall>& calls) { return !calls.empty(); });
    qvr::testbed::agent::ShowSettings(productSettings, policySettings, app);
  }

  std::printf("Stopping:\n");
  bool stopped = root->StopIntegration();
  std::printf("  StopIntegration                              %s\n", stopped ? "true" : "false");
  std::printf("  notifier calls received: %u\n", static_cast<unsigned>(notifier.Calls().size()));
  std::vector<std::wstring> traces = product.TraceFiles();
  if (traces.empty()) std::printf("  no trace file was written\n");
  for (const std::wstring& trace : traces) {
    std::printf("  trace file: %s\n", Narrow(trace).c_str());
    std::string content = ProductInstallation::ReadFile(trace);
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

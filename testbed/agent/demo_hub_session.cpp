/*
 * Drives the connector's application and task calls from the agent's side and prints each answer,
 * or the id of the agent error raised instead. ShowHubSession first gives the simulated product
 * one task profile, because the later task calls ask for that task by name. Each call goes through
 * Show, whose two callables share local variables: the first fills them, the second turns them
 * into text. The start and stop requests are then looked at from the other end, in the call record
 * of the simulated product.
 */
#include "testbed/agent/demo_hub_session.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqstd.h"
#include "testbed/agent/simulated_product_control.h"
#include "testbed/velda/control.h"

namespace qvr::testbed::agent {
namespace {

constexpr wchar_t kTask[] = L"Scan_Objects$ty000001";

// Each character outside ASCII becomes one question mark, and a null text gives an empty string.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text != nullptr && *text != L'\0'; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

// Runs one agent call; prints its answer or the agent error it raised.
template <class Call, class Answer>
void Show(const char* what, Call call, Answer answer) {
  try {
    // The answer is built only after the call has returned, so it reads the values just filled in;
    // when the call throws, it is not evaluated.
    call();
    std::printf("  %-52s %s\n", what, answer().c_str());
  } catch (ZQERR::Error* error) {
    std::printf("  %-52s agent error %ld\n", what, error != nullptr ? error->GetId() : 0L);
    // Errors are thrown as pointers, so the catcher gives up the reference once the id is printed.
    if (error != nullptr) error->Release();
  }
}

// The state requests the product received since the last look.
void PrintStateRequests(velda::testbed::Control* control) {
  for (const velda::testbed::CallRecord& call : control->Calls()) {
    if (call.op == "tm.4" && !call.args.empty())
      std::printf("    product asked to move %s to state 0x%06x\n", call.text.c_str(), call.args[0]);
  }
  // Clearing here keeps the start requests out of the list printed after the stop.
  control->ClearCalls();
}

}  // namespace

void ShowHubSession(ZQCONN::AppSynchronizer* app, ZQCONN::TasksSynchronizer* tasks,
                    ZQCONN::TaskSettingsSynchronizer2* taskSettings) {
  std::printf("The application and its tasks through the product link:\n");
  velda::testbed::Control* control = LoadedSimulatedProductControl();
  if (control == nullptr) {
    std::printf("  the simulated product is not loaded: nothing to show\n");
    return;
  }
  velda::testbed::ProductProfile task;
  task.name = kTask;
  task.type = L"ods";
  task.state = 0x300031;  // running
  task.statisticsSerId = 0x160200;
  task.percent = 42;
  control->Product()->SetProfile(task);

  int state = -1, error = 0;
  Show(
      "AppSynchronizer::GetApplicationState", [&] { app->GetApplicationState(state, nullptr, nullptr); },
      [&] { return "state " + std::to_string(state) + (state == 1 ? " (running)" : " (inactive)"); });
  Show(
      "AppSynchronizer::GetRtpState", [&] { app->GetRtpState(state, error); },
      [&] { return "protection state " + std::to_string(state) + ", error " + std::to_string(error); });
  const std::string taskName = Narrow(kTask);
  // The temporary label lives until the whole Show call ends, so its c_str pointer stays valid
  // while printing.
  Show(("TasksSynchronizer::GetTaskStatus(\"" + taskName + "\")").c_str(),
       [&] { tasks->GetTaskStatus(kTask, state, nullptr, nullptr); }, [&] { return "state " + std::to_string(state); });
  Show(("TasksSynchronizer::GetTaskCompletion(\"" + taskName + "\")").c_str(),
       [&] { tasks->GetTaskCompletion(kTask, state, nullptr); }, [&] { return std::to_string(state) + "%"; });
  Show(
      "TasksSynchronizer::GetTaskStatus(\"No_Such_Task\")",
      [&] { tasks->GetTaskStatus(L"No_Such_Task", state, nullptr, nullptr); }, [] { return std::string("answered"); });

  // Drops the calls recorded during the queries above, so that the first list holds only what came
  // after the start request.
  control->ClearCalls();
  Show(
      "TasksSynchronizer::SendTaskAction(task, 2) (start)", [&] { tasks->SendTaskAction(kTask, 2); },
      [] { return std::string("returned"); });
  PrintStateRequests(control);
  Show(
      "TasksSynchronizer::SendTaskAction(task, 0) (stop)", [&] { tasks->SendTaskAction(kTask, 0); },
      [] { return std::string("returned"); });
  PrintStateRequests(control);

  for (const wchar_t* type : {L"updater", L"ods"}) {
    wchar_t* id = nullptr;
    Show(("TaskSettingsSynchronizer2::GetNewTaskId(\"" + Narrow(type) + "\")").c_str(),
         [&] { id = taskSettings->GetNewTaskId(type); }, [&] { return "\"" + Narrow(id) + "\""; });
    ZQSTD_FreeWSTR(id);
  }
}

}  // namespace qvr::testbed::agent

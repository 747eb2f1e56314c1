// The application and tasks part of the demo session: with integration
// started and the product attached, the agent reads the application and
// protection states, a task's status and completion, starts and stops the
// task and asks for new task ids; each answer is printed, with the state
// requests the simulated product received.
//
// Threads: the demo's main thread only.
#pragma once

#include "sdk/agent/zqconn.h"

namespace qvr::testbed::agent {

// Prints why it cannot run when the simulated product is not loaded.
void ShowHubSession(ZQCONN::AppSynchronizer* app, ZQCONN::TasksSynchronizer* tasks,
                    ZQCONN::TaskSettingsSynchronizer2* taskSettings);

}  // namespace qvr::testbed::agent

// The product-link part of the demo session: with integration started, the
// simulated product (reached through the control interface of the
// vdremote.dll the connector loaded) comes up, changes a task's state, sends
// one product event of each family, dies and comes back; what the agent's
// notifier receives is printed as it arrives. Real time, with bounded waits.
//
// Threads: the demo's main thread only.
#pragma once

#include "testbed/agent/recording_notifier.h"

namespace qvr::testbed::agent {

// The session; integration must be running with `notifier`. Prints why it
// cannot run when the simulated product is not loaded.
void ShowProductLinkSession(RecordingNotifier& notifier);

}  // namespace qvr::testbed::agent

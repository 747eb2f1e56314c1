// The encryption part of the demo session: with integration started and the
// simulated product running, the agent collects the disk-encryption escrow
// data through the connector's encryption info provider and acknowledges it,
// then the product reports a change of the disk encryption status (a
// full-disk audit event for a removable drive) and a change of the escrow
// data; what the agent receives is printed. Key and password bytes are
// printed as their sizes only.
//
// Threads: the demo's main thread only.
#pragma once

#include "sdk/agent/zqconn.h"
#include "testbed/agent/recording_notifier.h"

namespace qvr::testbed::agent {

void ShowEncryptionSession(ZQCONN::AppSynchronizer* app, RecordingNotifier& notifier);

}  // namespace qvr::testbed::agent

// The demo's item files: the simulated product is given one quarantined
// object with its threat, an application start record (of the demo's own
// executable) and the package texts; the agent then asks the network list
// for the raw file and the packed file of the "Quarantine" item and the
// packed file of the "AppControl" item, and writes what it receives into
// "<output folder>\items". What the product was given is taken away again.
//
// Threading: the demo's main thread, while integration runs.
#pragma once

#include <string>

#include "sdk/agent/zqconn.h"
#include "testbed/agent/recording_notifier.h"

namespace qvr::testbed::agent {

void ShowItemFiles(ZQCONN::AppSynchronizer* app, RecordingNotifier& notifier, const std::wstring& outputFolder);

}  // namespace qvr::testbed::agent

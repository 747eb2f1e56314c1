// The demo's item files: the agent asks the network list for the raw and
// packed files of the items the product's installation holds (a quarantined
// object, a backup, a TIF file, an application) and of an APS object the
// simulated product is given, and writes what
// it receives into "<output folder>\items".
//
// Threading: the demo's main thread, while integration runs.
#pragma once

#include <string>

#include "sdk/agent/zqconn.h"
#include "testbed/agent/recording_notifier.h"

namespace qvr::testbed::agent {

void ShowItemFiles(ZQCONN::AppSynchronizer* app, RecordingNotifier& notifier, const std::wstring& outputFolder);

}  // namespace qvr::testbed::agent

// The demo's network lists: the agent pages through each of the seven lists
// of the product's installation, reads one item's details from each list
// that has items, and runs a scan of the quarantined items.
//
// Threading: the demo's main thread, while integration runs.
#pragma once

#include "sdk/agent/zqconn.h"

namespace qvr::testbed::agent {

void ShowNetworkLists(ZQCONN::AppSynchronizer* app);

}  // namespace qvr::testbed::agent

// The demo's network lists: the simulated product is given a few items of
// every kind (threats in the three threat collections, application start
// records, devices, vulnerabilities); the agent then pages through each of
// the seven lists, reads one item's details from each list that has items,
// and runs a scan of the quarantined items. What the product was given is
// taken away again.
//
// Threading: the demo's main thread, while integration runs.
#pragma once

#include "sdk/agent/zqconn.h"

namespace qvr::testbed::agent {

void ShowNetworkLists(ZQCONN::AppSynchronizer* app);

}  // namespace qvr::testbed::agent

// The demo's settings part: with integration started, the simulated agent
// lists, reads and writes a product settings section and a policy section,
// writes the GNX proxy section and reads it back, writes a custom-category
// section, and asks for the application properties and the notification
// defaults, printing what each answered.
//
// Threads: the demo's one thread.
#pragma once

#include "sdk/agent/zqconn.h"

namespace qvr::testbed::agent {

void ShowSettings(ZQCONN::SettingsSynchronizer* product, ZQCONN::SettingsSynchronizer* policy,
                  ZQCONN::AppSynchronizer* app);

}  // namespace qvr::testbed::agent

// The simulated product's host intrusion prevention component: receives the
// agent firewall settings messages the Task Manager is sent and keeps a copy
// of each (testbed/velda/product/hips_control.h says what a test sees).
//
// Threading: any thread.
#pragma once

#include <cstdint>

#include "sdk/velda/results.h"

class cSerializable;

namespace velda::testbed {

// The product's message class of the agent firewall settings.
constexpr uint32_t kAgentFirewallSettingsClass = 0x2A63732Eu;

// One message of that class with its record payload (any record; only agent
// firewall settings are kept): 0, or the forced result of "hips.settings".
result_t ReceiveAgentFirewallSettings(cSerializable* record);

}  // namespace velda::testbed

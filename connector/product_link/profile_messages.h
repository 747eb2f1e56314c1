// The two state maps from the product's profile states to the agent's task
// and real-time-protection states, and the profile kinds the profile
// messages tell apart. The handlers themselves are CProductConnector's
// (product_connector.h).
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>

class cProfileBase;

// The agent's task state (1, 2, 3, 4 or 7) of a product profile state.
int ProfileStateToTaskState(uint32_t state);
// The agent's real-time-protection state (0, 1, 2, 3, 4 or 9).
int ProfileStateToRtpState(uint32_t state);

bool IsProductProfile(const cProfileBase& profile);
bool IsProtectionProfile(const cProfileBase& profile);
// Neither the product nor the protection profile, and not marked as never a
// task.
bool IsTaskProfile(const cProfileBase& profile);

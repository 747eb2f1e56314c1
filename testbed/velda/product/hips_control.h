// The simulated product's host intrusion prevention component, as a test or
// a host sees it through Control::Hips() (testbed/velda/control.h): the agent
// firewall settings records (0xEE5D5000) it received with message class
// 0x2A63732E, and its request for the agent's port rules (message class
// 0x9D055A72), sent to the connector's message receiver as the product's
// firewall component sends it.
//
// Operation name for the call log and the fault plan (Control::Fail):
// "hips.settings" (args: the number of packet rules); a forced call keeps
// nothing and answers the sender with the forced result.
//
// State is a plain table; Control::Reset empties it.
//
// Threading: every member may be called from any thread but a delivery
// thread (RequestAgentRules waits for its delivery).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sdk/velda/results.h"

namespace velda::testbed {

// One packet rule, copied out in plain types.
struct FwPacketRuleCopy {
  std::wstring name;
  uint32_t values[6];
  uint8_t protocol;
  uint32_t direction;
  std::vector<std::pair<uint16_t, uint16_t>> firstPorts;  // first, second
  size_t firstAddresses, secondPorts, secondAddresses;
  uint32_t flags;
  uint8_t byteValue;
  uint32_t lastValue;
  uint8_t packetByte1, packetByte2;
};

// One agent firewall settings record, copied out.
struct AgentFirewallSettingsCopy {
  uint32_t serid;
  bool masksZero;  // both policy masks of the task settings part
  bool holderEmpty;
  uint32_t flag;
  uint32_t mode;
  std::vector<FwPacketRuleCopy> packetRules;
  size_t appRules, networks;
  uint32_t values[4];
  uint32_t thread;  // the thread that sent it
};

class HipsControl {
 public:
  // What arrived with class 0x2A63732E, in order.
  virtual std::vector<AgentFirewallSettingsCopy> SettingsReceived() = 0;
  // Sends the request (message id 0) with an agent firewall settings record
  // whose packet rules hold `presetRules` rules of the product's own, and
  // waits for the answer; the record as it came back in *answer. It goes to
  // the receiver registered for the class on a Task Manager proxy, or else
  // through the product's delivery (ProductControl::SetMessageReceiver).
  virtual result_t RequestAgentRules(AgentFirewallSettingsCopy* answer, size_t presetRules = 1) = 0;

 protected:
  ~HipsControl() = default;
};

// The one instance, behind Control::Hips().
HipsControl* TheHipsControl();

}  // namespace velda::testbed

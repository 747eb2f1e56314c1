// The agent's own ports as the product's packet rules: turned into rules
// from the agent's firewall hook, kept, sent to the product's intrusion
// prevention component, and given to the product again whenever its
// firewall asks for the agent's rules.
//
// Threading: setups from any agent thread, one at a time under the setup
// lock, which is held across the send (the only product call here); the kept
// list is under a lock of its own, which the product's request takes on its
// delivery thread and which nothing holds across a product call, so a
// product that asks for the rules inside the send is answered. Lock order:
// the setup lock, then the list lock.
//
// Lifetime: the rules live on the framework heap, so they exist only while
// the link is started. Allow (start-up, once the framework is loaded) lets
// setups keep rules; until then a setup keeps, sends and traces nothing.
// Release (shutdown, before the framework goes) waits for a running setup,
// empties the list and refuses setups until the next Allow: a start after a
// stop begins with no rules until the agent sets them up again.
#pragma once

#include <functional>
#include <utility>

#include "common/lock.h"
#include "common/records/firewall_records.h"
#include "sdk/agent/zqpar.h"

namespace product {
class ITaskManager;
}

namespace product_link {

class AgentFirewallRules {
 public:
  // Runs its argument with the link's Task Manager (null without one) held
  // for the whole call.
  using TaskManagerCall = std::function<void(const std::function<void(product::ITaskManager*)>&)>;

  explicit AgentFirewallRules(TaskManagerCall withTaskManager) : m_withTaskManager(std::move(withTaskManager)) {}
  AgentFirewallRules(const AgentFirewallRules&) = delete;
  AgentFirewallRules& operator=(const AgentFirewallRules&) = delete;

  // The rules of the agent's "ports" kept and sent when a Task Manager is
  // held.
  void Setup(ZQPAR::Params* ports);
  // Replaces the firewall request's packet rules by the kept rules.
  void Fill(cAHFWSettings* request);
  void Allow();
  void Release();

 private:
  TaskManagerCall m_withTaskManager;
  qvr::Lock m_setupLock;
  bool m_live = false;  // under m_setupLock
  qvr::Lock m_rulesLock;
  cVector<cFwPacketRule> m_rules;  // under m_rulesLock
};

}  // namespace product_link

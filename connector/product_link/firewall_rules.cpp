// The agent's firewall ports as product packet rules: the kept list, its
// hand-over to the product's intrusion prevention component, and the answer
// to the product's request for it. See firewall_rules.h for the locks.
#include "connector/product_link/firewall_rules.h"

#include <cstdint>
#include <new>
#include <utility>

#include "common/params_helpers.h"
#include "common/records/firewall_records.h"
#include "common/records/framework_binding.h"
#include "common/records/record_cast.h"
#include "common/sdk_ptr.h"
#include "sdk/product/task_manager.h"
#include "sdk/velda/object.h"

namespace {

constexpr uint32_t kClassAgentFirewallSettings = 0x2A63732E;
constexpr uint8_t kProtocolTcp = 6;
constexpr uint8_t kProtocolUdp = 17;
constexpr uint32_t kRuleFlagAgentPort = 2;

// The int value of that name; 0 when it is missing or of another type.
long IntOrZero(ZQPAR::Params* element, const wchar_t* name) {
  SdkPtr<ZQPAR::IntValue> value;
  value.Attach(static_cast<ZQPAR::IntValue*>(params_helpers::GetValueOfType(element, name, ZQPAR::INT_T)));
  return value ? value->GetValue() : 0;
}

uint32_t RuleDirection(bool tcp, long direction) {
  if (direction == 1) return tcp ? 4 : 1;
  if (direction == 2) return tcp ? 5 : 2;
  return 3;
}

// Appends the rule of one port element; a port outside 0..65535 or a rule
// that finds no room is left out with its trace.
void AppendPortRule(ZQPAR::Params* element, cVector<cFwPacketRule>& rules) {
  const long type = IntOrZero(element, L"port_type");
  const long port = IntOrZero(element, L"port");
  const long direction = IntOrZero(element, L"direction");
  const bool tcp = type == 1;
  if (port < 0 || port > 0xFFFF) {
    // Its low 16 bits would open a port the agent never asked for.
    Trace(g_root, 300, "CON\t\t%s:%d is not a port number and is skipped", tcp ? "TCP" : "UDP", static_cast<int>(port));
    return;
  }
  // Built whole before it joins the list: a rule without its port would
  // match every port, and the list offers no way to take an element back.
  cFwPacketRule rule;
  rule.protocol = tcp ? kProtocolTcp : kProtocolUdp;
  rule.direction = RuleDirection(tcp, direction);
  cFWPort* range = rule.firstPorts.push_back();
  cFwPacketRule* slot = range != nullptr ? rules.push_back() : nullptr;
  if (slot == nullptr) {
    Trace(g_root, 300, "CON\t\t%s:%d no room for its rule, skipped", tcp ? "TCP" : "UDP", static_cast<int>(port));
    return;
  }
  range->first = static_cast<uint16_t>(port);
  range->second = static_cast<uint16_t>(port);
  rule.flags |= kRuleFlagAgentPort;
  // The default element takes the rule by moving, which allocates nothing.
  slot->~cFwPacketRule();
  new (slot) cFwPacketRule(std::move(rule));
  Trace(g_root, 400, "CON\t\t%s:%d %s%s", tcp ? "TCP" : "UDP", static_cast<int>(port), (direction & 1) ? "in" : "",
        (direction & 2) ? "out" : "");
}

// The rules of every usable element of "ports", in order.
void BuildPortRules(ZQPAR::Params* ports, cVector<cFwPacketRule>& rules) {
  SdkPtr<ZQPAR::ArrayValue> list;
  list.Attach(static_cast<ZQPAR::ArrayValue*>(params_helpers::GetValueOfType(ports, L"ports", ZQPAR::ARRAY_T)));
  if (!list) return;
  for (unsigned long i = 0, n = list->GetSize(); i < n; ++i) {
    SdkPtr<ZQPAR::Value> item;
    list->GetAt(i, item.Receive());
    if (!item || item->GetType() != ZQPAR::PARAMS_T) continue;
    ZQPAR::Params* element = static_cast<ZQPAR::ParamsValue*>(item.get())->GetValue();
    if (element != nullptr) AppendPortRule(element, rules);
  }
}

}  // namespace

namespace product_link {

void AgentFirewallRules::Setup(ZQPAR::Params* ports) {
  // One setup at a time, and none while shutdown empties the list and lets
  // the framework go: the rules and the record live on its heap.
  qvr::LockGuard setup(m_setupLock);
  if (!m_live) {
    // Not started: nothing framework-side is kept, sent or traced; the
    // product's request (there is none without a start) would get no rules.
    return;
  }
  cAHFWSettings settings;
  {
    qvr::LockGuard guard(m_rulesLock);
    m_rules.clear();
  }
  Trace(g_root, 400, "CON\tSetup firewall rules for nodar...");
  // Built aside, so the product's request meanwhile reads the empty list
  // and never a half-built one.
  cVector<cFwPacketRule> rules;
  BuildPortRules(ports, rules);
  {
    qvr::LockGuard guard(m_rulesLock);
    m_rules.assign(rules);
    settings.packetRules.assign(m_rules);
  }
  // Sent outside the list lock: the product may ask for the rules while it
  // takes them.
  m_withTaskManager([&](product::ITaskManager* tm) {
    if (tm == nullptr) return;
    const velda::result_t result =
        velda::System(tm)->Message(kClassAgentFirewallSettings, 0, nullptr, &settings, RecordPayloadSizePointer());
    Trace(g_root, 400, "CON\t firewall rules for nodar was sent to HIPS, and the result code was: %terr", result);
  });
}

void AgentFirewallRules::Fill(cAHFWSettings* request) {
  qvr::LockGuard guard(m_rulesLock);
  if (m_rules.empty()) {
    request->packetRules.clear();
    return;
  }
  request->packetRules.assign(m_rules);
}

void AgentFirewallRules::Release() {
  qvr::LockGuard setup(m_setupLock);
  qvr::LockGuard guard(m_rulesLock);
  m_rules.clear();
  m_live = false;
}

void AgentFirewallRules::Allow() {
  qvr::LockGuard setup(m_setupLock);
  m_live = true;
}

}  // namespace product_link

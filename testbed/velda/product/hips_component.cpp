/*
 * Turns agent firewall settings records into plain copies that stay valid after the record is
 * gone. ReceiveAgentFirewallSettings copies an incoming record and appends it to a table guarded
 * by StateLock, which SettingsReceived returns by value. RequestAgentRules goes the other way: it
 * builds a record, has it delivered to a receiver that may change it in place, and copies what
 * came back. Both paths share CopySettings, which calls CopyRule for each packet rule.
 */
#include "testbed/velda/product/hips_component.h"

#include <windows.h>

#include "common/records/firewall_records.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/receiver_object.h"
#include "testbed/velda/product/hips_control.h"
#include "testbed/velda/product/message_delivery.h"
#include "testbed/velda/product/product_messages.h"

namespace velda::testbed {
namespace {

// The product's request for the agent's port rules.
constexpr uint32_t kAgentRulesRequestClass = 0x9D055A72u;

std::vector<AgentFirewallSettingsCopy>& Received() {
  static auto* received = new std::vector<AgentFirewallSettingsCopy>;
  return *received;
}

void ResetHips() { Received().clear(); }

StateHooks hooks(&ResetHips, nullptr);

FwPacketRuleCopy CopyRule(const cFwPacketRule& rule) {
  FwPacketRuleCopy copy{};
  // A null text is replaced by an empty literal because assign needs a valid pointer. Passing the
  // length keeps zero characters inside the name.
  copy.name.assign(rule.name.c_str() ? rule.name.c_str() : L"", rule.name.length());
  for (int i = 0; i < 6; ++i) copy.values[i] = rule.values[i];
  copy.protocol = rule.protocol;
  copy.direction = rule.direction;
  // The first port list is copied pair by pair; the other port and address lists are kept as
  // counts.
  for (const cFWPort& port : rule.firstPorts) copy.firstPorts.emplace_back(port.first, port.second);
  copy.firstAddresses = rule.firstAddresses.size();
  copy.secondPorts = rule.secondPorts.size();
  copy.secondAddresses = rule.secondAddresses.size();
  copy.flags = rule.flags;
  copy.byteValue = rule.byteValue;
  copy.lastValue = rule.lastValue;
  copy.packetByte1 = rule.packetByte1;
  copy.packetByte2 = rule.packetByte2;
  return copy;
}

AgentFirewallSettingsCopy CopySettings(const cAHFWSettings& settings) {
  AgentFirewallSettingsCopy copy{};
  copy.serid = settings.GetSerId();
  // Starts true and is cleared by a single non-zero word in either mask.
  copy.masksZero = true;
  for (int i = 0; i < 4; ++i)
    if (settings.LockedFields[i] != 0 || settings.MandatoriedFields[i] != 0) copy.masksZero = false;
  copy.holderEmpty = !settings.held;
  copy.flag = settings.flag;
  copy.mode = settings.mode;
  for (const cFwPacketRule& rule : settings.packetRules) copy.packetRules.push_back(CopyRule(rule));
  copy.appRules = settings.appRules.size();
  copy.networks = settings.networks.size();
  copy.values[0] = settings.value1;
  copy.values[1] = settings.value2;
  copy.values[2] = settings.value3;
  copy.values[3] = settings.value4;
  // The thread that makes the copy: the one that called ReceiveAgentFirewallSettings, or for
  // RequestAgentRules the requester's own thread, not that of the receiver.
  copy.thread = ::GetCurrentThreadId();
  return copy;
}

class HipsControlImpl : public HipsControl {
 public:
  std::vector<AgentFirewallSettingsCopy> SettingsReceived() override {
    StateGuard guard(StateLock());
    return Received();
  }

  result_t RequestAgentRules(AgentFirewallSettingsCopy* answer, size_t presetRules) override {
    cAHFWSettings request;
    // Rules of the product's own, which the answer must replace.
    for (size_t i = 0; i < presetRules; ++i) {
      // The values set on these rules let a caller recognise one that is still in the answer. If a
      // rule cannot be added, nothing is sent and *answer stays as it was.
      cFwPacketRule* rule = request.packetRules.push_back();
      if (rule == nullptr) return kErrOutOfMemory;
      rule->protocol = 1;
      rule->flags = 0x80;
    }
    // The size travels as a number inside a pointer-typed argument; it is not an address and must
    // not be dereferenced.
    uint32_t* const size = reinterpret_cast<uint32_t*>(uintptr_t{kMessageRecordSize});
    // To the receiver registered for the class, as the framework delivers;
    // without one, through the product's own delivery.
    velda::IObject* receiver = nullptr;
    // There is no break, so of several receivers registered for the class the last one gets the
    // request.
    for (const velda::MsgHandlerEntry& entry : RegisteredHandlers())
      if (entry.msgClass == kAgentRulesRequestClass) receiver = entry.receiver;
    const result_t result = receiver != nullptr
                                ? DeliverToReceiver(receiver, kAgentRulesRequestClass, 0, &request, size)
                                : DeliverProductMessage(kAgentRulesRequestClass, 0, &request, size);
    // Copied whatever the result, so a caller can also see what a failed delivery left in the
    // record.
    if (answer != nullptr) *answer = CopySettings(request);
    return result;
  }
};

}  // namespace

result_t ReceiveAgentFirewallSettings(cSerializable* record) {
  // This check makes the cast below valid. A null or unrelated record is accepted with kOk and
  // does not reach EnterCall.
  if (record == nullptr || !record->IsBasedOn(cAHFWSettings::eSerId)) return kOk;
  const auto* settings = static_cast<const cAHFWSettings*>(record);
  result_t forced;
  if (EnterCall("hips.settings", nullptr, {settings->packetRules.size()}, "", &forced)) return forced;
  // Copied before the lock is taken, so the lock is held just for the append.
  AgentFirewallSettingsCopy copy = CopySettings(*settings);
  StateGuard guard(StateLock());
  Received().push_back(std::move(copy));
  return kOk;
}

HipsControl* TheHipsControl() {
  static HipsControlImpl control;
  return &control;
}

}  // namespace velda::testbed

// The product link's receive procedure and the dispatcher of product
// messages: one switch over the message class, the payload decoded by
// type, and the handlers of the product-state class.
//
// Threading: the framework delivers on its own threads, the connector task
// sends the completion report; nothing here takes the product-link lock. Every notifier
// call is guarded, so an agent error never unwinds onto a framework or
// pool thread.
#include <windows.h>

#include <cstring>
#include <utility>

#include "common/agent_errors.h"
#include "common/barriers.h"
#include "common/records/firewall_records.h"
#include "common/records/framework_binding.h"
#include "common/records/profile_records.h"
#include "common/records/record_cast.h"
#include "common/sdk_text_helpers.h"
#include "connector/encryption/fde_helpers.h"
#include "connector/encryption/fle_helpers.h"
#include "connector/network_lists/va_helpers.h"
#include "connector/product_link/guarded_notify.h"
#include "connector/product_link/product_connector.h"
#include "sdk/agent/zqstd.h"
#include "sdk/product/task_manager.h"
#include "sdk/velda/receiver.h"

namespace {

constexpr uint32_t kClassProfile = 0xC5F5A72E;
constexpr uint32_t kClassProductState = 0x2937151D;
constexpr uint32_t kClassUnused1 = 0x7B783EBF;
constexpr uint32_t kClassFirewallRequest = 0x9D055A72;
constexpr uint32_t kClassUnused2 = 0xE7491CD3;
constexpr uint32_t kClassVulnerability = 0xAC12C604;
constexpr uint32_t kClassFleAudit = 0x1281F94D;
constexpr uint32_t kClassFdeAudit = 0x17E5E950;
constexpr uint32_t kClassConnector = 0xF35C70CB;
constexpr uint32_t kClassProductGoing = 0xA4094CA0;
constexpr uint32_t kClassCompletionReport = 0x416465FC;
constexpr uint32_t kClassBasesUpdated = 0x91701630;

constexpr uint32_t kIdFullScanCompleted = 0x45AA72E6;
constexpr uint32_t kIdProductStateChanged = 0xC1D5EFA5;
constexpr uint32_t kIdVulnerabilityAdded = 0x5628723B;
constexpr uint32_t kIdVulnerabilityChanged = 0xE964C0EB;
constexpr uint32_t kIdProductGoing = 0xCDF441E7;
constexpr uint32_t kIdBasesUpdated = 0x1001;

constexpr uint32_t kSeridProductState = 0x22C500;
constexpr uint32_t kSeridBasesUpdated = 0x94800400;

constexpr uint32_t kRebootReasonA = 0x4;
constexpr uint32_t kRebootReasonB = 0x10;

constexpr uint32_t kCompareFlags = 0x6000000;

// The table is registered on every connect with the receiver filled in; one
// table for the process, as the product keeps a pointer to the entries only
// between a registration and its unregistration.
velda::MsgHandlerEntry g_productMessageHandlers[CProductConnector::kProductMessageHandlerCount] = {
    {nullptr, 0, kClassProfile, {0, 0, 0, 0}},   {nullptr, 0, kClassProductState, {0, 0, 0, 0}},
    {nullptr, 0, kClassUnused1, {0, 0, 0, 0}},   {nullptr, 1, kClassFirewallRequest, {0, 0, 0, 0}},
    {nullptr, 0, kClassUnused2, {0, 0, 0, 0}},   {nullptr, 0, kClassVulnerability, {0, 0, 0, 0}},
    {nullptr, 0, kClassFleAudit, {0, 0, 0, 0}},  {nullptr, 0, kClassFdeAudit, {0, 0, 0, 0}},
    {nullptr, 1, kClassConnector, {0, 0, 0, 0}}, {nullptr, 0, kClassProductGoing, {0, 0, 0, 0}},
};

// The places of the product's vulnerability event the connector reads (its
// layout is the product's descriptor's).
constexpr size_t kVulnItemText = 0x8;
constexpr size_t kVulnKind = 0x24;
constexpr size_t kVulnDetection = 0x17C;
constexpr size_t kVulnChange = 0x18C;
constexpr size_t kVulnFlags = 0x2E4;

template <class T>
T FieldAt(const void* record, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof(T));
  return value;
}

// An agent time copied as the agent requires it.
ZQCONN::TimePair CheckedAgentTime(const ZQCONN::TimePair& time) {
  if (time.msec < 0 || time.msec > 999) QVR_RAISE_INVALID_ARGUMENT("x.msec");
  return time;
}

constexpr char kDispatchCallFailed[] =
    "CON\tCProductConnector::ProcessProductMessage Exception occured in zqnodar call: %ws";

template <class Call>
void GuardedNotify(Call&& call) {
  product_link::GuardedNotify(kDispatchCallFailed, std::forward<Call>(call));
}

void HandleVulnerabilityEvent(ZQCONN::Notifier* notifier, uint32_t msgId, void* buffer, uint32_t* size,
                              const ZQCONN::TimePair& time) {
  VulnerabilityEventCast event(buffer, PayloadSizeOf(size));
  if (!event || notifier == nullptr) return;
  const void* record = event.get();
  const cRecString& itemText = *reinterpret_cast<const cRecString*>(static_cast<const char*>(record) + kVulnItemText);
  const void* detection = static_cast<const char*>(record) + kVulnDetection;
  if (msgId == kIdVulnerabilityAdded) {
    GuardedNotify([&] { va_helpers::notifyVulnerabilityAdded(notifier, detection, itemText); });
    return;
  }
  if (msgId != kIdVulnerabilityChanged) return;
  const uint32_t kind = FieldAt<uint32_t>(record, kVulnKind);
  const uint32_t change = FieldAt<uint32_t>(record, kVulnChange);
  const uint8_t flags = FieldAt<uint8_t>(record, kVulnFlags);
  if (kind == 1 && change == 1) {
    if ((flags & 0x4) != 0)
      GuardedNotify([&] { va_helpers::notifyVulnerabilityModified(notifier, detection, itemText, time); });
  } else if (kind == 1 && change == 4) {
    GuardedNotify([&] { va_helpers::notifyVulnerabilityDeleted(notifier, detection, itemText, time); });
  } else if (kind == 4 && change == 1) {
    GuardedNotify([&] { va_helpers::notifyVulnerabilityAdded(notifier, detection, itemText); });
  }
}

}  // namespace

const velda::MsgHandlerEntry* CProductConnector::ProductMessageHandlers(velda::IObject* receiver) {
  for (velda::MsgHandlerEntry& entry : g_productMessageHandlers) entry.receiver = receiver;
  return g_productMessageHandlers;
}

velda::result_t ProductMessageReceiver(velda::IObject* receiver, uint32_t msgClass, uint32_t msgId,
                                       velda::IObject* object, velda::IObject* context, velda::IObject* receivePoint,
                                       void* buffer, uint32_t* size) {
  // A framework callback frame: nothing may unwind out of here, and a
  // message that failed is answered as failed, not as handled.
  return qvr::barriers::SwallowAndTrace("CON\tProductMessageReceiver", velda::kErrUnexpected, [&]() -> velda::result_t {
    if (receiver == nullptr) return velda::kErrObjectNotFound;
    auto* link = static_cast<CProductConnector*>(velda::System(receiver)->PropertyGetPtr(velda::kPropReceiverContext));
    if (link == nullptr) return velda::kErrObjectNotFound;
    // Shutdown waits for this delivery before it closes what it uses; once
    // shutdown has begun, nothing more is delivered.
    const link_services::InFlightCalls::Hold delivery = link->EnterDelivery();
    if (!delivery) return velda::kErrObjectNotFound;
    const ZQCONN::TimePair now = MakePreciseTimeNow();
    return link->ProcessProductMessage(msgClass, msgId, object, context, receivePoint, buffer, size, now);
  });
}

velda::result_t CProductConnector::ProcessProductMessage(uint32_t msgClass, uint32_t msgId, velda::IObject*,
                                                         velda::IObject*, velda::IObject*, void* buffer, uint32_t* size,
                                                         const ZQCONN::TimePair& time) {
  const uint32_t payloadSize = PayloadSizeOf(size);
  switch (msgClass) {
    case kClassFdeAudit: {
      FdeAuditEventCast event(buffer, payloadSize);
      if (event)
        GuardedNotify([&] { fde_helpers::processAuditEvent(event.get(), m_pNotifier); });
      else
        Trace(g_root, 400, "CON\t[FDE] The audit event is invalid");
      return velda::kOk;
    }
    case kClassFleAudit: {
      FleAuditEventCast event(buffer, payloadSize);
      if (event)
        GuardedNotify([&] { fle_helpers::processAuditEvent(event.get(), m_pNotifier); });
      else
        Trace(g_root, 400, "CON\t[FLE] The audit event is invalid");
      return velda::kOk;
    }
    case kClassProductState:
      OnProductStateMessage(msgId, buffer, size, time);
      return velda::kOk;
    case kClassCompletionReport:
      ReportTaskCompletion();
      return velda::kOk;
    case kClassBasesUpdated: {
      if (msgId != kIdBasesUpdated) return velda::kOk;
      tRecordCast<kSeridBasesUpdated> record(buffer, payloadSize);
      if (!record) return velda::kOk;
      const cRecString& component =
          *reinterpret_cast<const cRecString*>(reinterpret_cast<const char*>(record.get()) + sizeof(cSerializable));
      if (component.Compare("NDS", kCompareFlags) != 0) return velda::kOk;
      Trace(g_root, 400, "CON\tBases updated");
      if (m_pNotifier != nullptr) {
        const ZQCONN::TimePair now = MakePreciseTimeNow();
        GuardedNotify([&] { m_pNotifier->ApplicationPropertiesChange(&now); });
      }
      return velda::kOk;
    }
    case kClassProductGoing:
      // Only marked here: the product may deliver this inside a call of its
      // own that an agent thread is waiting for, so the disconnect (which
      // lets the proxy and services go) runs on the connector task.
      if (msgId == kIdProductGoing) RequestDisconnect();
      return velda::kOk;
    case kClassFirewallRequest: {
      tRecordCast<cAHFWSettings::eSerId, cAHFWSettings> request(buffer, payloadSize);
      if (!request) return velda::kOk;
      m_firewallRules.Fill(request.get());
      return 1;
    }
    case kClassVulnerability:
      HandleVulnerabilityEvent(m_pNotifier, msgId, buffer, size, time);
      return velda::kOk;
    case kClassProfile:
      // Only a record payload may be looked at as a record.
      OnProfileMessage(msgId, payloadSize == tRecordCast<0>::kRecordPayload ? buffer : nullptr, time);
      return velda::kOk;
    case kClassConnector:
      return OnConnectorMessage(msgId, buffer, size);
    default:
      return velda::kOk;
  }
}

void CProductConnector::OnProductStateMessage(uint32_t msgId, void* buffer, uint32_t* size,
                                              const ZQCONN::TimePair& time) {
  if (msgId == kIdFullScanCompleted) {
    if (buffer == nullptr || PayloadSizeOf(size) != 4) return;
    Trace(g_root, 400, "CON\tFull scan completed");
    int32_t seconds;
    std::memcpy(&seconds, buffer, sizeof(seconds));
    const ZQCONN::TimePair when{seconds, 0};
    if (m_pNotifier != nullptr)
      GuardedNotify([&] { m_pNotifier->PublishEvent(L"ZQBL_EV_FSCAN_COMPLETED", nullptr, &when); });
    return;
  }
  if (msgId != kIdProductStateChanged) return;
  Trace(g_root, 400, "CON\tProduct state has changed");
  tRecordCast<kSeridProductState> record(buffer, PayloadSizeOf(size));
  if (!record) return;
  if (GetSystemStartTime().sec > time.sec) return;
  const uint32_t first = FieldAt<uint32_t>(record.get(), sizeof(cSerializable));
  const uint32_t second = FieldAt<uint32_t>(record.get(), sizeof(cSerializable) + 4);
  uint32_t reasons = 0;
  if ((first & 0x2) != 0 && (second & 0x1) != 0) reasons |= kRebootReasonA;
  if ((first & 0x4) != 0 && (second & 0x2) != 0) reasons |= kRebootReasonB;
  ZQCONN::TimePair requested{};
  const auto checkedTime = [&] { return CheckedAgentTime(time); };
  if (!m_reboot.Add(reasons, checkedTime, requested)) return;
  if (m_pNotifier != nullptr) GuardedNotify([&] { m_pNotifier->ApplicationPropertiesChange(&requested); });
}

void CProductConnector::ReportTaskCompletion() {
  cProfileEx tree(0);
  if (!QueryProfileInfo(nullptr, &tree)) return;
  for (const auto& child : tree.profiles.list) {
    const wchar_t* name = child->name.c_str() != nullptr ? child->name.c_str() : L"";
    const int32_t percent = GetProfileCompletion(*child.get());
    if (percent == -1) continue;
    const ZQCONN::TimePair now = MakePreciseTimeNow();
    if (m_pNotifier != nullptr) GuardedNotify([&] { m_pNotifier->TaskCompletionChange(name, percent, &now); });
  }
}

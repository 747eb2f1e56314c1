// The simulated product's control, over the tables of its parts.
#include "testbed/velda/product/product_control.h"

#include "common/records/profile_records.h"
#include "testbed/velda/framework/receiver_object.h"
#include "testbed/velda/framework/record_bytes.h"
#include "testbed/velda/product/inside_call_deliveries.h"
#include "testbed/velda/product/message_delivery.h"
#include "testbed/velda/product/policy_tree.h"
#include "testbed/velda/product/product_messages.h"
#include "testbed/velda/product/product_queue.h"
#include "testbed/velda/product/product_services.h"
#include "testbed/velda/product/product_statistics.h"
#include "testbed/velda/product/product_stub.h"
#include "testbed/velda/product/profile_tree.h"
#include "testbed/velda/product/remote_locator.h"
#include "testbed/velda/product/task_manager.h"

namespace velda::testbed {
namespace {

// Holds no data: the overrides forward to functions of the parts that keep the tables. It takes no
// lock either, so members that make more than one call, such as Kill and SendProfileMessage, are
// not atomic as a whole; another thread may act between their steps.
class ProductControlImpl final : public ProductControl {
 public:
  // Running goes off before the proxies are killed. In the other order a thread could get a fresh
  // proxy between the two calls, and that one would outlive the kill.
  void Kill() override {
    SetProductRunning(false);
    KillProxies();
  }
  void Revive() override { SetProductRunning(true); }
  void SetReady(bool ready) override { SetProductReady(ready); }
  // The qualified name is needed here and in the other forwards that share a name with their
  // target: inside the class the member hides the namespace function, so a plain StopRequests()
  // would call itself without end.
  size_t StopRequests() override { return velda::testbed::StopRequests(); }

  void SetProfile(const ProductProfile& profile) override { velda::testbed::SetProfile(profile); }
  void SetProfileState(const std::wstring& name, uint32_t state, uint32_t lastError) override {
    velda::testbed::SetProfileState(name, state, lastError);
  }
  void RemoveProfile(const std::wstring& name) override { velda::testbed::RemoveProfile(name); }
  std::vector<ProductProfile> Profiles() override { return velda::testbed::Profiles(); }
  std::vector<ProfileWrite> ProfileWrites() override { return velda::testbed::ProfileWrites(); }
  void AddTaskProfiles() override { velda::testbed::AddTaskProfiles(); }

  void SetServiceResult(const std::string& name, result_t result) override {
    velda::testbed::SetServiceResult(name, result);
  }
  std::vector<ServiceRequest> ServiceRequests() override { return velda::testbed::ServiceRequests(); }
  void SetCryptAnswer(const std::wstring& input, const std::wstring& output) override {
    velda::testbed::SetCryptAnswer(input, output);
  }
  std::vector<std::pair<uint32_t, std::wstring>> CryptCalls() override { return velda::testbed::CryptCalls(); }
  void SetStoredSettings(const std::string& profile, const std::string& valueName,
                         const cSerializable* record) override {
    velda::testbed::SetStoredSettings(profile, valueName, record);
  }
  std::vector<StoredSettingsCall> StoredSettingsCalls() override { return velda::testbed::StoredSettingsCalls(); }
  void SetPolicyNode(const std::wstring& type, const std::wstring& name, const cSerializable* settings) override {
    velda::testbed::SetPolicyNode(type, name, settings);
  }
  void SetProfilePolicyMasks(const std::wstring& name) override { velda::testbed::SetProfilePolicyMasks(name); }
  void SetInstalledFixes(const std::wstring& text) override { velda::testbed::SetInstalledFixes(text); }
  void SetNdsStatistics(bool present, uint32_t basesDate, uint32_t baseRecords) override {
    velda::testbed::SetNdsStatistics(present, basesDate, baseRecords);
  }
  void RemovePolicyNode(const std::wstring& type) override { velda::testbed::RemovePolicyNode(type); }
  std::vector<PolicyNodeInfo> PolicyNodes() override { return velda::testbed::PolicyNodes(); }
  void SetLocalizedText(const std::string& messageId, const std::wstring& text) override {
    velda::testbed::SetLocalizedText(messageId, text);
  }

  // The default for readable stands only in ProductControl. Default arguments follow the static
  // type, so a call through the interface may leave it out, while a call on this class must pass
  // it.
  void AddQueueItem(const std::string& bytes, bool readable) override { velda::testbed::AddQueueItem(bytes, readable); }
  // Queues the record's bytes, so the queue holds no pointer to the caller's record. When
  // serializing fails, nothing is queued.
  bool AddQueueRecord(const cSerializable& record) override {
    std::string bytes;
    if (Failed(SerializeRecord(&record, &bytes))) return false;
    velda::testbed::AddQueueItem(bytes, true);
    return true;
  }
  std::vector<std::string> QueueItems() override { return velda::testbed::QueueItems(); }
  size_t OpenQueues() override { return velda::testbed::OpenQueues(); }

  std::vector<ProductMessage> Messages() override { return ProductMessages(); }
  void ClearMessages() override { ClearProductMessages(); }
  std::vector<velda::MsgHandlerEntry> RegisteredHandlers() override { return velda::testbed::RegisteredHandlers(); }
  // Reads the profile once, then calls the matching receivers one after another. An empty result
  // has two causes: the profile can't be read, or no handler is registered for the profile class.
  std::vector<result_t> SendProfileMessage(uint32_t msgId, const std::wstring& name) override {
    constexpr uint32_t kProfileClass = 0xC5F5A72Eu;
    cProfileBase record;
    // Each wide unit is narrowed to one char, which keeps ASCII names such as "Protection" intact.
    if (Failed(ReadProfile(std::string(name.begin(), name.end()).c_str(), &record))) return {};
    std::vector<result_t> answers;
    // RegisteredHandlers returns a copy made under the state lock. A receiver that registers or
    // removes handlers during its call can't upset this loop; the change counts from the next
    // send.
    for (const velda::MsgHandlerEntry& entry : velda::testbed::RegisteredHandlers()) {
      // Skipped entries leave no gap: with handlers for another class, the profile class and the
      // profile class again, the result has two answers, at 0 and 1.
      if (entry.msgClass != kProfileClass) continue;
      // The size argument is no real pointer but the marker kMessageRecordSize, which says that
      // the buffer is a record object and not raw bytes. ReceiveProductMessage tests for the same
      // marker. It must not be dereferenced.
      answers.push_back(DeliverToReceiver(entry.receiver, kProfileClass, msgId, &record,
                                          reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(kMessageRecordSize))));
    }
    return answers;
  }

  void SetTextAnswer(uint32_t msgId, const std::wstring& key, const std::wstring& text) override {
    velda::testbed::SetTextAnswer(msgId, key, text);
  }

  std::vector<ruk::IObject*> Subscribers(uint32_t sourceId) override { return velda::testbed::Subscribers(sourceId); }
  // The array's length is part of the parameter type, so an array of any other length than eight
  // doesn't compile.
  void SetThreatStatistics(const uint32_t (&words)[8]) override { velda::testbed::SetThreatStatistics(words); }
  ruk::IObject* AgentCallback() override { return velda::testbed::AgentCallback(); }
  size_t LiveLocatorObjects() override { return velda::testbed::LiveLocatorObjects(); }

  void SetMessageReceiver(ProductMessageProc procedure, void* context) override {
    velda::testbed::SetMessageReceiver(procedure, context);
  }
  result_t DeliverProductMessage(uint32_t msgClass, uint32_t msgId, void* buffer, uint32_t* size) override {
    return velda::testbed::DeliverProductMessage(msgClass, msgId, buffer, size);
  }
  void PostProductMessage(uint32_t msgClass, uint32_t msgId, void* buffer, uint32_t* size) override {
    velda::testbed::PostProductMessage(msgClass, msgId, buffer, size);
  }
  void WaitDeliveries() override { velda::testbed::WaitDeliveries(); }

  bool SetBasesInfo(uint32_t basesDate, uint32_t recordCount) override {
    return WriteBasesInfo(basesDate, recordCount);
  }
  void RemoveBasesInfo() override { velda::testbed::RemoveBasesInfo(); }

  void SetGnxProxyStatus(uint32_t status) override { velda::testbed::SetGnxProxyStatus(status); }
  void SetProductSettingsMissing(bool missing) override { velda::testbed::SetProductSettingsMissing(missing); }
  std::vector<GnxSettingsCopy> GnxSettingsReceived() override { return velda::testbed::GnxSettingsReceived(); }
  void HoldGnxService(bool hold) override { velda::testbed::HoldGnxService(hold); }
  size_t GnxCallsHeld() override { return velda::testbed::GnxCallsHeld(); }
  void DeliverInsideCall(const std::string& op, uint32_t msgClass, uint32_t msgId, int times,
                         const std::wstring& profile) override {
    velda::testbed::DeliverInsideCall(op, msgClass, msgId, times, profile);
  }
};

}  // namespace

// Built on the first call, and only once even when several threads arrive together. Callers don't
// own it; ProductControl's protected destructor keeps them from deleting it through the interface.
ProductControl& TheProductControl() {
  static ProductControlImpl control;
  return control;
}

}  // namespace velda::testbed

// The connector's own message class: the product's questions about the
// agent's profile and the events it hands over, the replay of the records
// the product queued while no connector was attached, and the texts only the
// product can produce.
//
// Threading: the connector messages run on the delivering thread, the replay
// on the connector task under the product-link lock, the text requests on
// agent threads; none takes a lock of its own.
#include "common/barriers.h"
#include "common/records/framework_binding.h"
#include "common/records/mem_chunk.h"
#include "common/records/message_records.h"
#include "common/records/record_cast.h"
#include "common/sdk_ptr.h"
#include "connector/list_sources/aps_objects_manager.h"
#include "connector/product_link/product_connector.h"
#include "sdk/agent/zqpar.h"
#include "sdk/product/task_manager.h"

namespace {

constexpr uint32_t kIdRoaming = 0x1005;
constexpr uint32_t kIdPublishEvent = 0x1006;
constexpr uint32_t kIdProxyPort = 0x1007;

constexpr uint32_t kClassTextRequest = 0x0EA2C820;
constexpr uint32_t kIdAppItemThreatInfo = 0x86382722;
constexpr uint32_t kIdQBObjectThreatInfo = 0xC4F68FC1;
constexpr uint32_t kIdPackageInfo = 0x3DD90B64;

constexpr velda::result_t kEventRefused = velda::Code(0x8000004Bu);

constexpr int64_t kUnixEpochInRecordTime = 6213559680000000000LL;
constexpr int64_t kRecordTimeUnitsPerSecond = 100000000LL;

constexpr uint32_t kInlineItemBytes = 256;

// A 4-byte answer buffer, as the product offers it for a profile value.
bool IsWordBuffer(void* buffer, uint32_t* size) { return buffer != nullptr && PayloadSizeOf(size) == 4; }

ZQCONN::TimePair QueuedTimeToAgentTime(uint64_t time) {
  if (time == 0) return {0, 0};
  const int64_t seconds = (static_cast<int64_t>(time) - kUnixEpochInRecordTime) / kRecordTimeUnitsPerSecond;
  if (seconds < 0 || seconds > 0x7FFFFFFF) return {0x7FFFFFFF, 0};
  return {static_cast<int32_t>(seconds), 0};
}

// Looks the value up in the agent's profile; false leaves `out` alone.
template <class Value, class Out>
bool ReadProfileValue(ZQCONN::Notifier* notifier, const wchar_t* name, long type, Out* out) {
  if (notifier == nullptr) return false;
  void* raw = nullptr;
  if (!notifier->QueryInterface("ZQCONN::ProfileInfo", &raw) || raw == nullptr) return false;
  SdkPtr<ZQCONN::ProfileInfo> info;
  info.Attach(static_cast<ZQCONN::ProfileInfo*>(raw));
  SdkPtr<ZQPAR::Params> profile;
  info->GetProfileInfo(profile.Receive());
  if (!profile) return false;
  SdkPtr<ZQPAR::Value> value;
  if (!profile->GetValueNoThrow(name, value.Receive()) || !value || value->GetType() != type) return false;
  *out = static_cast<Out>(static_cast<Value*>(value.get())->GetValue());
  return true;
}

constexpr char kProfileReadFailed[] =
    "CON\tCProductConnector::GetYvProfileInfoParam Exception occured in zqnodar call: %ws";

// A queue is closed through its object system.
void CloseQueue(product::IProductQueue* queue) { velda::System(queue)->ObjectClose(); }

}  // namespace

velda::result_t CProductConnector::OnConnectorMessage(uint32_t msgId, void* buffer, uint32_t* size) {
  switch (msgId) {
    case kIdRoaming: {
      if (!IsWordBuffer(buffer, size)) return velda::kOk;
      bool roaming = false;
      const int result = GetYvProfileInfoParam(L"ZQCONN_PRFO_ROAMING", false, &roaming);
      *static_cast<uint32_t*>(buffer) = roaming ? 1 : 0;
      return result;
    }
    case kIdPublishEvent: {
      tRecordCast<cProductEvent::eSerId, cProductEvent> event(buffer, PayloadSizeOf(size));
      if (!event) return velda::kOk;
      return PublishEvent(event.get()) ? 1 : kEventRefused;
    }
    case kIdProxyPort: {
      if (!IsWordBuffer(buffer, size)) return velda::kOk;
      int port = -1;
      const int result = GetYvProfileInfoParam(L"ZQCONN_PRFO_ACTPRX_PORT", -1, &port);
      *static_cast<int32_t*>(buffer) = port;
      return result;
    }
    default:
      // 0x1002 to 0x1004 arrive and are answered without effect, as is any
      // id the connector does not know.
      return velda::kOk;
  }
}

int CProductConnector::GetYvProfileInfoParam(const wchar_t* name, bool defaultValue, bool* value) {
  *value = defaultValue;
  qvr::barriers::ReportAgentError(QVR_HERE, kProfileReadFailed, false, [&] {
    bool found = defaultValue;
    if (ReadProfileValue<ZQPAR::BoolValue>(m_pNotifier, name, ZQPAR::BOOL_T, &found)) *value = found;
    return true;
  });
  return 1;
}

int CProductConnector::GetYvProfileInfoParam(const wchar_t* name, int defaultValue, int* value) {
  *value = defaultValue;
  qvr::barriers::ReportAgentError(QVR_HERE, kProfileReadFailed, false, [&] {
    int found = defaultValue;
    if (ReadProfileValue<ZQPAR::IntValue>(m_pNotifier, name, ZQPAR::INT_T, &found)) *value = found;
    return true;
  });
  return 1;
}

std::vector<std::string> CProductConnector::TakeQueuedRecords() {
  // Under the product-link lock, from the connect: the items are read and
  // the queue cleared here; what they say reaches the agent in the replay,
  // once the lock is left.
  std::vector<std::string> items;
  product::IProductQueue* queue = nullptr;
  const velda::result_t opened = WithTaskManager([&](product::ITaskManager* tm) -> velda::result_t {
    if (tm == nullptr) return velda::kErrObjectNotFound;
    return tm->OpenQueue(0, product::kConnectorQueueName, m_pReciever.get(), product::kQueueOpenMode, &queue);
  });
  if (opened < 0 || queue == nullptr) return items;
  uint32_t count = 0;
  if (queue->GetCount(&count) < 0) {
    CloseQueue(queue);
    return items;
  }
  cBuff<unsigned char, kInlineItemBytes> buffer;
  for (uint32_t index = 0; index < count; ++index) {
    uint32_t itemSize = 0;
    velda::result_t read = queue->ReadItem(index, buffer.get(), buffer.allocated(), &itemSize);
    if (read == velda::kErrBufferTooSmall) {
      if (buffer.Reserve(itemSize, false) == nullptr) continue;
      read = queue->ReadItem(index, buffer.get(), buffer.allocated(), &itemSize);
    }
    if (read < 0) continue;
    items.emplace_back(reinterpret_cast<const char*>(buffer.get()), itemSize);
  }
  // Clearing from index 0 also drops what the product queued after the
  // count; the product's queue gives no way to clear only what was read.
  if (count != 0) queue->Clear(0);
  CloseQueue(queue);
  return items;
}

void CProductConnector::ReplayQueuedRecords(const std::vector<std::string>& items) {
  // On the connector task, after the connect has left the lock: the
  // replayed messages call the agent and take the Task Manager lock for
  // their own product calls.
  for (const std::string& item : items) {
    cConnectorRecord record;
    cSerializable* target = &record;
    if (g_root == nullptr ||
        g_root->RecordDeserialize(&target, const_cast<char*>(item.data()), static_cast<uint32_t>(item.size()), 0) < 0)
      continue;
    const ZQCONN::TimePair time = QueuedTimeToAgentTime(record.time);
    // One record that fails must not keep every later connect from replaying
    // the queue: it is traced and skipped.
    qvr::barriers::SwallowAndTrace("CON\tCProductConnector::ReplayQueuedRecords", [&] {
      if (record.bytes.size() == 0) {
        ProcessProductMessage(record.messageClass, record.messageId, nullptr, nullptr, nullptr, record.payload.get(),
                              RecordPayloadSizePointer(), time);
      } else {
        uint32_t byteCount = record.bytes.size();
        ProcessProductMessage(record.messageClass, record.messageId, nullptr, nullptr, nullptr, record.bytes.begin(),
                              &byteCount, time);
      }
    });
  }
}

velda::result_t CProductConnector::SendRecordToProduct(uint32_t msgClass, uint32_t msgId, cSerializable* record) {
  // Under the Task Manager lock: the task may let the proxy go meanwhile.
  return WithTaskManager([&](product::ITaskManager* tm) -> velda::result_t {
    if (tm == nullptr) return velda::kErrObjectNotFound;
    return velda::System(tm)->Message(msgClass, msgId, nullptr, record, RecordPayloadSizePointer());
  });
}

cRecString CProductConnector::RequestThreatInfoText(uint32_t msgId, uint32_t idLow, uint32_t idHigh) {
  cResolveThreatInfoToTextFile request;
  request.id = (static_cast<uint64_t>(idHigh) << 32) | idLow;
  SendRecordToProduct(kClassTextRequest, msgId, &request);
  return request.text;
}

cRecString CProductConnector::GetAppItemThreatInfoText(uint32_t idLow, uint32_t idHigh) {
  return RequestThreatInfoText(kIdAppItemThreatInfo, idLow, idHigh);
}

cRecString CProductConnector::GetQBObjectThreatInfoText(uint32_t idLow, uint32_t idHigh) {
  return RequestThreatInfoText(kIdQBObjectThreatInfo, idLow, idHigh);
}

cRecString CProductConnector::GetPackageInfoText() {
  cSerString request;
  SendRecordToProduct(kClassTextRequest, kIdPackageInfo, &request);
  return request.text;
}

ApsObjectsManager* CProductConnector::GetApsObjectsManager() {
  ApsObjectsManager* manager = m_apsObjectsManager.get();
  if (manager != nullptr) manager->AddRef();
  return manager;
}

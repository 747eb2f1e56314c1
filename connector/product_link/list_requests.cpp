// The product link's part of the network lists' actions: the quarantine
// scan request and the modified-items event of failed restores.
#include <cwchar>

#include "common/records/message_records.h"
#include "common/sdk_text_helpers.h"
#include "connector/events/list_change_events.h"
#include "connector/network_lists/threat_events_receiver.h"
#include "connector/product_link/product_connector.h"

namespace {
constexpr uint32_t kClassQBScanRequest = 0x7BBFACE7u;
}  // namespace

bool CProductConnector::ScanQBItems(velda::IObject*, const ZQSTD::TYWSTRARR& ids,
                                    const std::set<int32_t>& apsPositions) {
  const bool haveTaskManager = WithTaskManager([](product::ITaskManager* tm) { return tm != nullptr; });
  if (!haveTaskManager) return false;
  cQBScanRequest request;
  cScanObject* object = nullptr;
  if (ids.count > 0) {
    object = request.objects.push_back();
    if (object == nullptr) return false;
  }
  for (unsigned long i = 0; i < ids.count; ++i) {
    if (apsPositions.count(static_cast<int32_t>(i)) != 0 || ids.items == nullptr || ids.items[i] == nullptr) continue;
    // Strictly: a lenient scan would read "APS..." as 0xA and "12zz" as 0x12.
    uint64_t id = 0;
    if (!ParseHexId(ids.items[i], &id)) continue;
    object->text2 += Uint64ToHex16(id).c_str();
  }
  return SendRecordToProduct(kClassQBScanRequest, 0, &request) >= 0;
}

void CProductConnector::NotifyListItemsModified(const std::vector<uint64_t>& ids, const wchar_t* listName) {
  antimalware::ThreatEventsReciever* receiver = m_threatEventsReceiver.receiver.get();
  if (receiver == nullptr || listName == nullptr) return;
  receiver->PublishListItemsEvent(ids, listName, list_events::kItemModified);
}

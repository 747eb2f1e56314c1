/*
 * Builds the details of one threat item from its stored record and, for the quarantine lists, from
 * the object the record points to. The id text is parsed into a fresh record and loaded, the extra
 * facts are gathered beside it, and both are turned into a parameter set that is handed to the
 * caller as the last step. The two entry points differ in how they refuse an item: the quarantine
 * one gives null for an item without details and raises when the size cannot be known, while the
 * TIF one raises for every item it refuses.
 */
#include "connector/network_lists/threat_item_info.h"

#include "common/agent_errors.h"
#include "common/records/framework_binding.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/link_services/product_services.h"
#include "connector/network_lists/item_id_text.h"
#include "connector/network_lists/threat_item_details.h"
#include "connector/packers/qb_object.h"
#include "sdk/product/quarantine_service.h"

namespace threat_info {
namespace {

// The parsed id is written straight into the record, where the load finds its key. Nothing is
// returned: callers recognise a missing item by the field values of the record. `isWebObject` may
// be null when the caller has no use for it.
void LoadRecord(const wchar_t* itemId, cInfectedObjectInfo& record, bool* isWebObject) {
  // A malformed id loads nothing: the record stays that of a missing item.
  if (ParseHexId(itemId, &record.m_qwListItemId)) LoadQBObject(&record, isWebObject);
}

void Publish(ZQPAR::Params** ppItemInfo, const wchar_t* itemId, const cInfectedObjectInfo& record,
             const threat_details::QuarantineFacts& facts, bool withSentTime) {
  // The set stays owned here until it is complete, so an exception while filling it releases it
  // and leaves *ppItemInfo as it was.
  SdkPtr<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.Receive());
  threat_details::FillThreatItemParams(params.get(), itemId, record, facts, withSentTime);
  *ppItemInfo = params.Detach();
}

}  // namespace

void GetQBItemInfo(const wchar_t* itemId, ZQPAR::Params** ppItemInfo,
                   const std::function<uint64_t(const cInfectedObjectInfo&, bool* known)>& fileSize) {
  if (item_ids::IsApsItemId(itemId)) {
    // Never the threat of another id: without the APS objects' details, none.
    *ppItemInfo = nullptr;
    return;
  }
  cInfectedObjectInfo record;
  LoadRecord(itemId, record, nullptr);
  threat_details::QuarantineFacts facts;
  facts.userName = record.m_strUserName.c_str();
  // Zero covers two cases alike: a record that was not loaded and a threat that has no quarantine
  // object.
  if (record.m_qwQBObjectId == 0) {
    Trace(g_root, 400, "CON\tCNetworkListImpl::GetItemInfo -- threatInfo.m_qwQBObjectId == 0");
    *ppItemInfo = nullptr;
    return;
  }
  // Held until the function returns, since the object is opened through it.
  const link_services::ServiceUse service =
      g_pProductServices != nullptr ? g_pProductServices->QbGetService() : link_services::ServiceUse();
  if (!service) {
    Trace(g_root, 400, "CON\tCNetworkListImpl::GetItemInfo -- failed to get Q&B service");
    // A size of 0 would read as the object's own.
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_PRODUCT_UNAVAILABLE);
  } else {
    cQBObject object;
    const velda::result_t res = static_cast<product::IQuarantineService*>(service.get())
                                    ->OpenObject(nullptr, record.m_qwQBObjectId, 0, &object);
    // The file is asked whatever the failure was. If it knows the size, the details go out with
    // it. If not, kErrNotFound still publishes them with size 0, while any other code raises. The
    // sent time stays 0 on this path.
    if (res < 0) {
      Trace(g_root, 400, "CON\tCNetworkListImpl::GetItemInfo -- Failed to get Object:");
      bool known = false;
      // The callback may be empty; `known` then stays false, as if the file could not tell.
      if (fileSize) facts.size = fileSize(record, &known);
      // An object the quarantine no longer holds has no size but its file's;
      // a quarantine that failed to answer leaves the size unknown.
      if (!known && res != velda::kErrNotFound) QVR_RAISE_AGENT_ERROR(ZQSTDERR_PRODUCT_UNAVAILABLE);
    } else {
      facts.size = object.m_qwFileSize;
      facts.sentTime = object.m_tmSentTime;
      // The name in the threat record wins; the quarantine object's name just fills a gap.
      if (facts.userName.empty() && object.m_strUserName.c_str()[0] != L'\0')
        facts.userName = object.m_strUserName.c_str();
    }
  }
  Publish(ppItemInfo, itemId, record, facts, true);
  Trace(g_root, 400, "CON\tCNetworkListImpl::GetItemInfo -- Q&B item info returned");
}

void GetTifItemInfo(const wchar_t* itemId, ZQPAR::Params** ppItemInfo) {
  Trace(g_root, 400, "CON\tCNetworkListImpl::GetItemInfo -- getting TIF objects");
  cInfectedObjectInfo record;
  bool isWebObject = false;
  // An APS id is not loaded, so the status test below sees the record's initial values.
  if (!item_ids::IsApsItemId(itemId)) LoadRecord(itemId, record, &isWebObject);
  // Tests the raw status on purpose: GetThreatObjectStatus turns 10 into 2 or 4, so its result
  // could not be compared with 10.
  if (record.m_nObjectStatus != 10) {
    Trace(g_root, 400, "CON\tCNetworkListImpl::GetItemInfo -- TIF status incorrect");
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_OBJECT_NOT_FOUND);
  }
  if (isWebObject) {
    Trace(g_root, 400, "CON\tCNetworkListImpl::GetItemInfo -- Skipped unprocessed phishing object info for TIF");
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_OBJECT_NOT_FOUND);
  }
  threat_details::QuarantineFacts facts;
  facts.userName = record.m_strUserName.c_str();
  // No quarantine object is read here, so the size goes out as 0 and the sent time is left out.
  Publish(ppItemInfo, itemId, record, facts, false);
  Trace(g_root, 400, "CON\tCNetworkListImpl::GetItemInfo -- TIF item info returned");
}

}  // namespace threat_info

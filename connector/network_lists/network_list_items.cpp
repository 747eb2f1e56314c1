// CNetworkListImpl's list operations: the page of item ids of each list, an
// item's details and the items' actions, dispatched on the exact list name.
#include <cwchar>
#include <string>
#include <vector>

#include "common/records/device_records.h"
#include "common/records/framework_binding.h"
#include "common/records/vulnerability_records.h"
#include "common/reference_address.h"
#include "common/remote_helpers.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/device_control/dc_helpers.h"
#include "connector/encryption/fle_helpers.h"
#include "connector/link_services/product_services.h"
#include "connector/list_sources/app_ctrl_helpers.h"
#include "connector/list_sources/boost_numeric_convertor.h"
#include "connector/list_sources/threat_helpers.h"
#include "connector/network_lists/app_ctrl_item_params.h"
#include "connector/network_lists/item_id_text.h"
#include "connector/network_lists/list_barrier.h"
#include "connector/network_lists/list_paging.h"
#include "connector/network_lists/network_list_impl.h"
#include "connector/network_lists/threat_item_actions.h"
#include "connector/network_lists/threat_item_info.h"
#include "connector/network_lists/va_helpers.h"
#include "sdk/product/device_control.h"
#include "sdk/product/vulnerability_storage.h"

namespace {

// Exact and case-sensitive. Neither pointer may be null for wcscmp, so the public operations deal
// with a null listName before the first call.
bool Is(const wchar_t* listName, const wchar_t* known) { return std::wcscmp(listName, known) == 0; }

// These three names share one path in GetItemsList and the ThreatPage rule; GetItemInfo still
// tells "TIF" from the other two.
bool IsThreatList(const wchar_t* listName) {
  return Is(listName, L"Quarantine") || Is(listName, L"Backup") || Is(listName, L"TIF");
}

// The threat ids of the list's collection in collection order, web objects
// left out; nothing without a threat manager or collection. False when the
// collection was there but its count or an entry could not be read: what
// was appended is then not the whole list.
bool AppendFullThreatsList(std::vector<std::wstring>& list, const wchar_t* listName) {
  // Taken only to see whether there is a threat manager, then let go; the collection is reached
  // through the locator. No manager counts as an empty list and not as a failure, hence true.
  ruk::objptr_t<threats::IManager> manager = threat_api::GetThreatManager(remote_api::GetServiceLocator());
  if (!manager) return true;
  manager.reset();
  ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
  ruk::objptr_t<threats::ICollection> collection =
      threat_api::GetThreatCollection(locator.get(), ListNameToCollectionType(listName));
  if (!collection) return true;
  uint32_t count = 0;
  const ruk::result_t counted = collection->GetCount(&count);
  if (counted < 0) {
    Trace(g_root, 400, "CON\tICollection::AppendFullThreatsList failed with: 0x%x", static_cast<unsigned>(counted));
    return false;
  }
  // The first unreadable entry ends the walk with false. The ids appended before it stay in the
  // list, so the caller must look at the result before using them.
  for (uint32_t i = 0; i < count; ++i) {
    threats::ThreatItemDescription description;
    const ruk::result_t res = collection->GetItem(i, &description);
    if (res < 0) {
      Trace(g_root, 400, "CON\tICollection::AppendFullThreatsList failed with: 0x%x", static_cast<unsigned>(res));
      return false;
    }
    // Leaving entries out here means that a position in the list is not a position in the
    // collection. The page can therefore be cut only after the whole list has been built.
    if (IsWebObject(description)) continue;
    list.push_back(Uint64ToHex16(description.threatId));
  }
  return true;
}

// Builds the complete list first, APS ids and then threat ids, and cuts the page from the combined
// vector, so start and count run across both sources as if they were one list.
std::vector<std::wstring> GetThreatsList(CNetworkListImpl& self, const wchar_t* listName, int32_t start,
                                         int32_t count) {
  Trace(g_root, 400, "CON\t[CNetworkListImpl::GetThreatsList] CON\tCNetworkListImpl::GetItemsList ENTER, listName: %S",
        listName);
  std::vector<std::wstring> combined;
  // The GNX objects of "Quarantine" come first, from the APS objects manager.
  bool apsReadFailed = false;
  // The returned bool is not used, because false also stands for a list other than "Quarantine" or
  // a missing manager; only apsReadFailed reports a store that could not be read.
  self.AppendApsObjectList(combined, listName, &apsReadFailed);
  // A store that is there but cannot be read would make the others' items
  // pass for the whole list: the agent would take its items as gone.
  if (apsReadFailed || !AppendFullThreatsList(combined, listName)) {
    Trace(g_root, 300, "CON\tCNetworkListImpl::GetItemsList FAILED, a store of the list cannot be read. List = %S",
          listName);
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_PRODUCT_UNAVAILABLE);
  }
  const uint32_t total = static_cast<uint32_t>(combined.size());
  // The conversions trace a negative value; the page rule below applies it.
  BoostNumericConvertor<unsigned int, int>::Convert(start, L"CON\tCNetworkListImpl::GetThreatsList nItemsStartPos");
  // A count of 0 or less is the agent's way to ask for the rest, so it is not put through the
  // tracing conversion.
  if (count > 0)
    BoostNumericConvertor<unsigned int, int>::Convert(count, L"CON\tCNetworkListImpl::GetThreatsList nItemsCount");
  // With 3 APS ids and 10 threats, start 2 and count 4 select positions 2 to 5: the last APS id
  // and the first three threats.
  const list_paging::Page page = list_paging::ThreatPage(start, count, total);
  std::vector<std::wstring> ids;
  // A start past the total is traced and answered with an empty list, not with an agent error.
  if (page.failed) {
    Trace(g_root, 400,
          "CON\tCNetworkListImpl::GetItemsList FAILED, wrong argument nItemsStartPos: %d, combinedList.size: %u",
          static_cast<int>(start), total);
  } else {
    // ThreatPage keeps first plus count within the total, so both iterators are valid; a start
    // equal to the total gives an empty range.
    ids.assign(combined.begin() + page.first, combined.begin() + page.first + page.count);
  }
  Trace(g_root, 400, "CON\t[CNetworkListImpl::GetThreatsList] CON\tCNetworkListImpl::GetItemsList EXIT.");
  return ids;
}

// The log's records from `start`, as many as the paging rule asks for; the
// ids read before a failure stand.
std::vector<std::wstring> GetAppControlList(int32_t start, int32_t count) {
  std::vector<std::wstring> ids;
  try {
    ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
    ruk::objptr_t<app_ctrl::IApplicationStartLog> log = app_ctrl_api::GetAppStartLog(locator.get());
    uint64_t records = 0;
    // Without a log or a readable count the answer is an empty list; unlike the threat lists, this
    // one raises no agent error for it.
    if (!log || log->GetRecordCount(&records) < 0) return ids;
    const int32_t total = static_cast<int32_t>(records & 0xFFFFFFFFu);
    // For 100 records, start 95 and count 20 ask for 5 records from 95. A start past the end asks
    // for 0 records, so the log is still called but nothing is requested.
    const list_paging::LogRequest request = list_paging::AppControlRequest(start, count, total);
    ruk::vector_t<uint64_t> page;
    if (log->GetRecordIds(request.first, request.count, &page) < 0) return ids;
    for (const uint64_t id : page) ids.push_back(Uint64ToHex16(id));
  } catch (const app_ctrl_api::AppControlException& e) {
    // Caught here and not left to ListBarrier, which would turn a Velda failure into an agent
    // error and lose the ids already collected.
    TraceAppControlException(e);
  } catch (const remote_api::VeldaException& e) {
    TraceVeldaException(e);
  }
  return ids;
}

std::vector<std::wstring> GetDevicesList(int32_t start, int32_t count) {
  std::vector<std::wstring> ids;
  const velda::result_t got =
      g_pProductServices == nullptr
          ? velda::kErrNotInitialized
          : g_pProductServices->WithNamedService(product::kServiceDeviceControl, [&](velda::IObject* service) {
              cDcDeviceInfoRequest request;
              static_cast<product::IDeviceControlService*>(service)->GetDevices(&request);
              // The service fills the request with its devices and the page is cut from them here.
              // With 4 devices, start 1 and count 2 give indexes 1 and 2.
              const list_paging::Page page = list_paging::DevicePage(start, count, request.devices.size());
              for (uint32_t i = page.first; i < page.first + page.count; ++i) {
                const cRecString& id = request.devices.begin()[i].deviceId;
                // A std::wstring must not be built from null, so a device without id text becomes
                // an empty string and keeps its place in the page.
                ids.push_back(id.c_str() != nullptr ? id.c_str() : L"");
              }
            });
  if (got < 0) Trace(g_root, 300, "CON\tCNetworkListImpl::GetDevicesList - Failed to get TaskManager service");
  return ids;
}

// Here the storage does the paging: start is passed on as it came, and only the count is adjusted,
// which is why the total is asked for first.
std::vector<std::wstring> GetVulnerabilityList(int32_t start, int32_t count) {
  Trace(g_root, 400, "CON\tCNetworkListImpl::GetVulnerabilityList -- loading list of vulnerabilities id's");
  std::vector<std::wstring> ids;
  const velda::result_t got =
      g_pProductServices == nullptr
          ? velda::kErrNotInitialized
          : g_pProductServices->WithNamedService(product::kServiceVulnerabilityStorage, [&](velda::IObject* service) {
              auto* storage = static_cast<product::IVulnerabilityStorage*>(service);
              uint32_t total = 0;
              velda::result_t res = storage->GetCount(&total);
              cVulnerabilityInfoIDs page;
              // Runs only when the count was read, since the count to ask for depends on the
              // total; a failure of either call ends up in res.
              if (res >= 0) res = storage->GetIds(start, list_paging::VulnerabilityAskCount(count, total), &page);
              if (res < 0) {
                Trace(g_root, 300,
                      "CON\tCNetworkListImpl::GetVulnerabilityList -                                         "
                      "Failed to get cVulnerabilityInfoIDs: %terr",
                      res);
                // Leaves the callback only. It returns nothing, so this failure does not show in
                // got and is traced here, and the list stays empty.
                return;
              }
              Trace(g_root, 400,
                    "CON\tCNetworkListImpl::GetVulnerabilityList -                coping list of vulnerabilities "
                    "id's: %terr",
                    res);
              for (const cRecString& id : page.ids) ids.push_back(id.c_str() != nullptr ? id.c_str() : L"");
              Trace(g_root, 400,
                    "CON\tCNetworkListImpl::GetVulnerabilityList -                list of vulnerabilities id's "
                    "copied succesfully: %terr",
                    res);
            });
  if (got < 0)
    Trace(g_root, 300,
          "CON\tCNetworkListImpl::GetVulnerabilityList -                                     Failed to get "
          "vulnerability service: %terr",
          got);
  return ids;
}

}  // namespace

// Picks the source by list name, collects the page in a local vector and copies it to the agent's
// array in one step at the end. While the vector is being filled, ids is not touched.
void CNetworkListImpl::GetItemsList(const wchar_t* listName, int32_t startPos, int32_t count, ZQSTD::TYWSTRARR& ids) {
  network_lists::ListBarrier([&] {
    if (listName == nullptr) QVR_RAISE_INVALID_ARGUMENT("listName");
    // Looks at the address behind the reference, so an array passed as null is refused before
    // anything is written to it.
    if (qvr::ReferenceAddress(ids) == nullptr) QVR_RAISE_INVALID_ARGUMENT("ids");
    const auto linkHold = RequireProductLink();
    Trace(g_root, 400, "CON\tCNetworkListImpl::GetItemsList ENTER. List = %S", listName);
    // Threat and Velda failures caught inside this block are traced and the call returns normally;
    // the barrier outside would have made them agent errors. The error GetThreatsList raises for
    // an unreadable store is meant to reach the agent.
    try {
      std::vector<std::wstring> list;
      if (Is(listName, L"Device Control")) {
        list = GetDevicesList(startPos, count);
      } else if (Is(listName, L"AppControl")) {
        list = GetAppControlList(startPos, count);
      } else if (IsThreatList(listName)) {
        list = GetThreatsList(*this, listName, startPos, count);
      } else if (Is(listName, L"Vulnerability")) {
        list = GetVulnerabilityList(startPos, count);
      } else if (Is(listName, L"DataProtectionErrors")) {
        fle_helpers::getEncryptionErrorsList(startPos, count, list);
      }
      // An unknown list name also arrives here, with the vector still empty, so it is answered
      // with no items and no error.
      WStringVectorToSdkArray(list, ids);
      Trace(g_root, 400, "CON\tCNetworkListImpl::GetItemsList. List = %S, Items: %d (%S)", listName,
            static_cast<int>(ids.count), JoinStringArray(ids).c_str());
    } catch (const threat_api::ThreatException& e) {
      Trace(g_root, 400, "CON\tException occured in CNetworkListImpl::GetItemsList call");
      TraceThreatException(e);
    } catch (const remote_api::VeldaException& e) {
      TraceVeldaException(e);
    }
  });
}

// Each branch builds its own Params and hands it over last. A null name or id ends the call
// quietly, even when ppItemInfo is null too, because that test comes first.
void CNetworkListImpl::GetItemInfo(const wchar_t* listName, const wchar_t* itemId, ZQPAR::Params** ppItemInfo) {
  network_lists::ListBarrier([&] {
    if (listName == nullptr || itemId == nullptr) return;
    if (ppItemInfo == nullptr) QVR_RAISE_INVALID_ARGUMENT("ppItemInfo");
    const auto linkHold = RequireProductLink();
    Trace(g_root, 400, "CON\tCNetworkListImpl::GetItemInfo, list: %S, item: %S", listName, itemId);
    if (Is(listName, L"Device Control")) {
      Trace(g_root, 400, "CON\tCNetworkListImpl::GetItemInfo -- loading info for requested device");
      const velda::result_t got =
          g_pProductServices == nullptr
              ? velda::kErrNotInitialized
              : g_pProductServices->WithNamedService(product::kServiceDeviceControl, [&](velda::IObject* service) {
                  // The owner keeps the new Params until Detach, so an exception while it is being
                  // filled releases it and leaves *ppItemInfo as it was.
                  SdkPtr<ZQPAR::Params> params;
                  ZQPAR_CreateParams(params.Receive());
                  ZQPAR::Params* filled = params.get();
                  dc_helpers::addDeviceInfo(filled, itemId, service);
                  *ppItemInfo = params.Detach();
                });
      // When the service was not reached, the callback has set nothing and *ppItemInfo keeps the
      // caller's value.
      if (got < 0) Trace(g_root, 300, "CON\tCNetworkListImpl::GetItemInfo - Failed to get TaskManager service");
    } else if (Is(listName, L"AppControl")) {
      SdkPtr<ZQPAR::Params> params;
      ZQPAR_CreateParams(params.Receive());
      // A malformed id names no record: the empty Params of an unknown one.
      uint64_t id = 0;
      if (ParseHexId(itemId, &id)) FillAppControlItemParams(params.get(), id, false);
      *ppItemInfo = params.Detach();
    } else if (Is(listName, L"Vulnerability")) {
      SdkPtr<ZQPAR::Params> params;
      ZQPAR_CreateParams(params.Receive());
      va_helpers::fillParamsForVulnerability(g_pProductServices, params.get(), itemId);
      *ppItemInfo = params.Detach();
    } else if (Is(listName, L"DataProtectionErrors")) {
      SdkPtr<ZQPAR::Params> params;
      ZQPAR_CreateParams(params.Receive());
      fle_helpers::fillEncryptionErrorParams(params.get(), itemId);
      *ppItemInfo = params.Detach();
    } else if (Is(listName, L"Quarantine") || Is(listName, L"Backup")) {
      Trace(g_root, 400, "CON\tCNetworkListImpl::GetItemInfo -- getting Q&B or APS objects");
      // APS objects get the first try. For "Backup" this returns false at once, as only
      // "Quarantine" holds APS objects, and the lookup below follows.
      if (GetApsObjectInfo(listName, itemId, ppItemInfo)) return;
      // The size lookup is a member of this class, so it goes in as a callback; known lets the
      // receiver tell an empty file from one that was not read.
      threat_info::GetQBItemInfo(itemId, ppItemInfo, [this](const cInfectedObjectInfo& record, bool* known) {
        return GetThreatFileSize(record, known);
      });
    } else if (Is(listName, L"TIF")) {
      threat_info::GetTifItemInfo(itemId, ppItemInfo);
    }
  });
}

// Works in two steps over one array: the APS manager takes its objects, then the threat operations
// get the same array with the positions they must leave out.
void CNetworkListImpl::DoItemsAction(const wchar_t* listName, const wchar_t* actionName, const ZQSTD::TYWSTRARR& ids) {
  network_lists::ListBarrier([&] {
    if (listName == nullptr) QVR_RAISE_INVALID_ARGUMENT("listName");
    if (actionName == nullptr) QVR_RAISE_INVALID_ARGUMENT("actionName");
    if (qvr::ReferenceAddress(ids) == nullptr) QVR_RAISE_INVALID_ARGUMENT("ids");
    const auto linkHold = RequireProductLink();
    Trace(g_root, 400, "CON\tCNetworkListImpl::DoItemsAction. list: %S, action: %S, items: %d", listName, actionName,
          static_cast<int>(ids.count));
    // The GNX objects are the APS objects manager's; whatever the list, none
    // of them reaches the threat operations.
    std::set<int32_t> apsPositions;
    DoApsObjectsAction(listName, actionName, ids, apsPositions);
    // Adds the APS ids the manager did not take, for instance on another list. For "Backup" with
    // "APS1" at 0 and a threat id at 1, the first step adds nothing and this one adds 0, leaving
    // position 1 to the threat step.
    const std::set<int32_t> apsIds = item_ids::ApsPositions(ids);
    apsPositions.insert(apsIds.begin(), apsIds.end());
    // Only a negative result raises the error. The APS actions have run by then and are not undone
    // by it.
    if (threat_actions::DoThreatItemsAction(listName, actionName, ids, apsPositions) < 0)
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
  });
}

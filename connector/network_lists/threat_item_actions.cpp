/*
 * Runs one action on the items of a threat list by choosing a path from the list name and the
 * action name. Deletes, and scans of "TIF", turn the id texts into numbers and go to the threat
 * operations as one batch. Scans of the other two lists hand the untouched array and the skip
 * positions to the quarantine service. Restores go id by id, so that the failed ones can be
 * collected and announced as modified after the loop.
 */
#include "connector/network_lists/threat_item_actions.h"

#include <cwchar>
#include <vector>

#include "common/records/framework_binding.h"
#include "common/remote_helpers.h"
#include "common/sdk_text_helpers.h"
#include "connector/link_services/product_services.h"
#include "connector/list_sources/threat_helpers.h"
#include "ruk/vector.h"

namespace threat_actions {
namespace {

// A null `a` equals nothing, so a null list or action name falls through to the "nothing to do"
// result. `b` must not be null; the callers here pass literals and constants.
bool Equal(const wchar_t* a, const wchar_t* b) { return a != nullptr && std::wcscmp(a, b) == 0; }

// An array without items yields null for every index, whatever its count says. The index itself is
// not checked, so the caller keeps it below `count`.
const wchar_t* IdAt(const ZQSTD::TYWSTRARR& ids, unsigned long i) {
  return ids.items != nullptr ? ids.items[i] : nullptr;
}

// The threat ids of the array in order, the APS positions and malformed
// texts left out: a malformed text names no threat.
ruk::vector_t<uint64_t> ThreatIds(const ZQSTD::TYWSTRARR& ids, const std::set<int32_t>& apsPositions) {
  ruk::vector_t<uint64_t> out;
  for (unsigned long i = 0; i < ids.count; ++i) {
    uint64_t id = 0;
    // The positions are indexes into the incoming array, not into the result: three valid ids with
    // position 1 marked give the first and the third. The position is tested first, so a marked id
    // is not even parsed.
    if (apsPositions.count(static_cast<int32_t>(i)) == 0 && ParseHexId(IdAt(ids, i), &id)) out.push_back(id);
  }
  return out;
}

// Delete or scan through the threat operations. An exception before the
// product call fails the action; one after it keeps the product's result.
velda::result_t RunOperation(bool scan, const ZQSTD::TYWSTRARR& ids, const std::set<int32_t>& apsPositions) {
  velda::result_t result = velda::kOk;
  // Set right before the product call, so the handlers can tell a failure in the preparation from
  // one in or after the call.
  bool called = false;
  try {
    ruk::objptr_t<antimalware::IThreatsOperations> operations = GetThreatsOperations();
    if (!operations) return velda::kErrNotFound;
    const ruk::vector_t<uint64_t> threatIds = ThreatIds(ids, apsPositions);
    called = true;
    result = scan ? operations->Scan(threatIds) : operations->Delete(threatIds);
  } catch (const threat_api::ThreatException& e) {
    TraceThreatException(e);
    if (!called) result = velda::kErrUnexpected;
  } catch (const remote_api::VeldaException& e) {
    TraceVeldaException(e);
    if (!called) result = velda::kErrUnexpected;
  }
  return result;
}

velda::result_t ScanQB(const ZQSTD::TYWSTRARR& ids, const std::set<int32_t>& apsPositions) {
  // The local keeps hold of the service until the scan request has been made. Without
  // g_pProductServices it is empty, so testing it below also guards the second use of that
  // pointer.
  const link_services::ServiceUse service =
      g_pProductServices != nullptr ? g_pProductServices->QbGetService() : link_services::ServiceUse();
  if (service && g_pProductServices->ScanQBItems(service.get(), ids, apsPositions)) return velda::kOk;
  Trace(g_root, 300, "CON\tCNetworkListImpl::DoItemsAction Can't scan Q&B item! QbGetService() returned %p",
        static_cast<void*>(service.get()));
  return velda::kErrUnexpected;
}

// Tries every unmarked id even after failures. The result is 0 when all of them were restored,
// otherwise the code of the last item that failed, and kErrUnexpected when an exception cut the
// work short.
velda::result_t RestoreQB(const wchar_t* listName, const ZQSTD::TYWSTRARR& ids, const std::set<int32_t>& apsPositions) {
  velda::result_t result = velda::kOk;
  try {
    ruk::objptr_t<antimalware::IThreatsOperations> operations;
    {
      // The inner block lets go of the locator before the restores begin; just the operations are
      // needed from here on.
      ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
      const ruk::result_t got = locator->GetService(antimalware::IThreatsOperations::IID, 0, operations.VoidRef());
      if (got < 0) {
        operations.reset();
        // A failed lookup does not end the action. The loop still runs with empty operations, so
        // each id is traced with this code and, if it parses, reported as modified.
        result = got;
        Trace(g_root, 300,
              "CON\tCNetworkListImpl::DoItemsAction Can't get the antimalware::IThreatsOperations interface! "
              "ruk::GetInterface return code: 0x%x",
              static_cast<unsigned>(got));
      }
    }
    std::vector<uint64_t> failed;
    for (unsigned long i = 0; i < ids.count; ++i) {
      if (apsPositions.count(static_cast<int32_t>(i)) != 0) continue;
      const wchar_t* text = IdAt(ids, i);
      uint64_t id = 0;
      // A malformed id is not found; it names no item to report as modified.
      const bool parsed = ParseHexId(text, &id);
      // The code an item gets without a restore attempt: a failure already recorded, else
      // kErrNotFound. An attempt overwrites it.
      velda::result_t one = result < 0 ? result : velda::kErrNotFound;
      if (operations && parsed) {
        one = operations->Restore(id, 0);
        // A success leaves `result` alone, so an earlier failure is still returned after later
        // items went well.
        if (one >= 0) continue;
      }
      result = one;
      Trace(g_root, 300,
            "CON\tCNetworkListImpl::DoItemsAction Can't restore the requested threat! ThreatId: %S, error code: 0x%x",
            text != nullptr ? text : L"", static_cast<unsigned>(one));
      if (parsed) failed.push_back(id);
    }
    // Called once, after the loop, and also with an empty `failed` when nothing went wrong.
    if (g_pProductServices != nullptr) g_pProductServices->NotifyListItemsModified(failed, listName);
  } catch (const remote_api::VeldaException& e) {
    TraceVeldaException(e);
    result = velda::kErrUnexpected;
  }
  return result;
}

}  // namespace

velda::result_t DoThreatItemsAction(const wchar_t* listName, const wchar_t* actionName, const ZQSTD::TYWSTRARR& ids,
                                    const std::set<int32_t>& apsPositions) {
  const bool qb = Equal(listName, L"Quarantine") || Equal(listName, L"Backup");
  const bool tif = Equal(listName, L"TIF");
  // Past this line exactly one of the two flags is true, which lets the scan below choose its path
  // by `tif` alone.
  if (!qb && !tif) return velda::kOk;
  if (Equal(actionName, kActionDelete)) return RunOperation(false, ids, apsPositions);
  if (Equal(actionName, kActionScan)) return tif ? RunOperation(true, ids, apsPositions) : ScanQB(ids, apsPositions);
  if (Equal(actionName, kActionRestore) && qb) return RestoreQB(listName, ids, apsPositions);
  return velda::kOk;
}

}  // namespace threat_actions

// CNetworkListImpl's APS operations: the "Quarantine" requests it hands to
// the product link's ApsObjectsManager (connector/network_lists/network_list_impl.h).
#include <cwchar>

#include "common/agent_errors.h"
#include "common/method_trace.h"
#include "common/records/rec_string.h"
#include "connector/link_services/product_services.h"
#include "connector/list_sources/aps_objects_manager.h"
#include "connector/list_sources/aps_objects_sender.h"
#include "connector/network_lists/network_list_impl.h"
#include "connector/packers/aps_zq_packer.h"
#include "ruk/objptr.h"
#include "sdk/velda/results.h"

namespace {

// Compares the whole name, case included; a null name is no match, so the methods below can pass
// listName on unchecked.
bool IsQuarantine(const wchar_t* listName) { return listName != nullptr && std::wcscmp(listName, L"Quarantine") == 0; }

// Gives the traces and the manager calls a real string for a null name or id; a std::wstring, as
// GetApsObjectInfo builds, must not be made from null.
const wchar_t* Text(const wchar_t* text) { return text != nullptr ? text : L""; }

// The product link's manager with the reference it handed out, or null.
ruk::objptr_t<ApsObjectsManager> TakeManager(link_services::ProductServices* product) {
  // Attach takes over the handed-out reference without adding one, so the pointer's destructor
  // gives back exactly that one. A missing product and a product without a manager look the same
  // to the callers: an empty pointer.
  ruk::objptr_t<ApsObjectsManager> manager;
  if (product != nullptr) manager.Attach(product->GetApsObjectsManager());
  return manager;
}

}  // namespace

// Three gates decide in turn whether the item is served here: the list name, a manager from the
// link and the form of the id. Each false leaves *result as it was, so the caller can try another
// source for the same item.
bool CNetworkListImpl::GetApsObjectBody(const wchar_t* listName, const wchar_t* itemId,
                                        ZQCONN::NetworkListItemsFile** result) {
  TRACE_METHOD(500, "CON", "CNetworkListImpl::GetApsObjectBody",
               L"CON\tCNetworkListImpl::GetApsObjectBody ENTER, listName: %S, itemId: %S", Text(listName),
               Text(itemId));
  if (!IsQuarantine(listName)) {
    TRACE_METHOD(500, "CON", "CNetworkListImpl::GetApsObjectBody",
                 L"CON\tCNetworkListImpl::GetApsObjectBody EXIT, not APS list");
    return false;
  }
  const ruk::objptr_t<ApsObjectsManager> manager = TakeManager(m_pConnector);
  if (!manager) {
    TRACE_METHOD(300, "CON", "CNetworkListImpl::GetApsObjectBody",
                 L"CON\tCNetworkListImpl::GetApsObjectBody FAILED, pProduct: %p", static_cast<void*>(m_pConnector));
    return false;
  }
  if (!ApsObjectsManager::IsApsObject(Text(itemId))) {
    TRACE_METHOD(500, "CON", "CNetworkListImpl::GetApsObjectBody",
                 L"CON\tCNetworkListImpl::GetApsObjectBody EXIT, not APS object: %S", Text(itemId));
    return false;
  }
  TRACE_METHOD(500, "CON", "CNetworkListImpl::GetApsObjectBody",
               L"CON\tCNetworkListImpl::GetApsObjectBody call GNX APS");
  // The nothrow form gives null when the object's memory cannot be had, which the next line turns
  // into an agent error.
  ApsObjectsSender* sender = new (std::nothrow) ApsObjectsSender(Text(itemId), manager.get());
  if (sender == nullptr) QVR_RAISE_AGENT_ERROR(ZQSTDERR_NO_MEMORY);
  // The new sender's one reference is the caller's.
  *result = sender;
  TRACE_METHOD(500, "CON", "CNetworkListImpl::GetApsObjectBody", L"CON\tCNetworkListImpl::GetApsObjectBody EXIT");
  return true;
}

// Passes the same gates as GetApsObjectBody but answers with a number: 1 means packing was not
// tried and zipPath is untouched, while 0 and kErrUnspecified both come after the packer has run.
int32_t CNetworkListImpl::PackApsObjectBody(const wchar_t* listName, const wchar_t* itemId, cRecString* zipPath) {
  TRACE_METHOD(500, "CON", "CNetworkListImpl::PackApsObjectBody",
               L"CON\tCNetworkListImpl::PackApsObjectBody ENTER, listName: %S, itemId: %S", Text(listName),
               Text(itemId));
  if (!IsQuarantine(listName)) {
    TRACE_METHOD(500, "CON", "CNetworkListImpl::PackApsObjectBody",
                 L"CON\tCNetworkListImpl::PackApsObjectBody EXIT, not APS list");
    return 1;
  }
  // Held by an owner, so a packer exception still gives the reference back.
  const ruk::objptr_t<ApsObjectsManager> manager = TakeManager(m_pConnector);
  if (!manager) {
    TRACE_METHOD(300, "CON", "CNetworkListImpl::PackApsObjectBody",
                 L"CON\tCNetworkListImpl::PackApsObjectBody FAILED, pProduct: %p", static_cast<void*>(m_pConnector));
    return 1;
  }
  if (!ApsObjectsManager::IsApsObject(Text(itemId))) {
    TRACE_METHOD(500, "CON", "CNetworkListImpl::PackApsObjectBody",
                 L"CON\tCNetworkListImpl::PackApsObjectBody EXIT, not APS object: %S", Text(itemId));
    return 1;
  }
  // The packer is given the manager by reference, so it is declared after the owner: locals are
  // destroyed in reverse order and the packer goes first.
  ApsZqPacker packer(*manager);
  TRACE_METHOD(500, "CON", "CNetworkListImpl::PackApsObjectBody", L"CON\tCNetworkListImpl::PackApsObjectBody EXIT");
  return packer.PackObject(Text(itemId), zipPath) ? 0 : velda::kErrUnspecified;
}

// False alone does not tell an unreadable store from another list name or a missing manager. The
// early returns do not write readFailed, so the caller sets it to false beforehand, as
// GetThreatsList does.
bool CNetworkListImpl::AppendApsObjectList(std::vector<std::wstring>& ids, const wchar_t* listName, bool* readFailed) {
  TRACE_METHOD(500, "CON", "CNetworkListImpl::AppendApsObjectList",
               L"CON\tCNetworkListImpl::AppendApsObjectList ENTER");
  if (!IsQuarantine(listName)) {
    TRACE_METHOD(500, "CON", "CNetworkListImpl::AppendApsObjectList",
                 L"CON\tCNetworkListImpl::AppendApsObjectList EXIT, list name: %S", Text(listName));
    return false;
  }
  const ruk::objptr_t<ApsObjectsManager> manager = TakeManager(m_pConnector);
  if (!manager) {
    TRACE_METHOD(300, "CON", "CNetworkListImpl::AppendApsObjectList",
                 L"CON\tCNetworkListImpl::AppendApsObjectList EXIT, pProduct: %p", static_cast<void*>(m_pConnector));
    return false;
  }
  if (!manager->AppendApsObjectsList(ids, readFailed)) {
    TRACE_METHOD(300, "CON", "CNetworkListImpl::AppendApsObjectList",
                 L"CON\tCNetworkListImpl::AppendApsObjectList FAILED");
    return false;
  }
  TRACE_METHOD(400, "CON", "CNetworkListImpl::AppendApsObjectList", L"CON\tCNetworkListImpl::AppendApsObjectList EXIT");
  return true;
}

// Has no IsApsObject test, unlike the two file methods: the manager's answer decides. On false
// GetItemInfo goes on to the quarantine and backup lookup with the same id, so false is an
// ordinary outcome and raises nothing.
bool CNetworkListImpl::GetApsObjectInfo(const wchar_t* listName, const wchar_t* itemId, ZQPAR::Params** params) {
  TRACE_METHOD(400, "CON", "CNetworkListImpl::GetApsObjectInfo",
               L"CON\tCNetworkListImpl::GetApsObjectInfo listName: %S, itemId: %S", Text(listName), Text(itemId));
  if (!IsQuarantine(listName)) {
    TRACE_METHOD(500, "CON", "CNetworkListImpl::GetApsObjectInfo",
                 L"CON\tCNetworkListImpl::GetApsObjectInfo EXIT, not APS list");
    return false;
  }
  const ruk::objptr_t<ApsObjectsManager> manager = TakeManager(m_pConnector);
  if (!manager) {
    TRACE_METHOD(300, "CON", "CNetworkListImpl::GetApsObjectInfo",
                 L"CON\tCNetworkListImpl::GetApsObjectInfo FAILED, pProduct: %p", static_cast<void*>(m_pConnector));
    return false;
  }
  if (!manager->GetApsObjectInfo(std::wstring(Text(itemId)), params)) {
    TRACE_METHOD(300, "CON", "CNetworkListImpl::GetApsObjectInfo", L"CON\tCNetworkListImpl::GetApsObjectInfo FAILED");
    return false;
  }
  TRACE_METHOD(400, "CON", "CNetworkListImpl::GetApsObjectInfo",
               L"CON\tCNetworkListImpl::GetItemInfo -- APS item info returned");
  return true;
}

// Offers each non-null id to the manager and notes the positions it took. Positions are kept
// instead of ids because DoItemsAction passes the same array on, together with the set of entries
// already dealt with.
void CNetworkListImpl::DoApsObjectsAction(const wchar_t* listName, const wchar_t* actionName,
                                          const ZQSTD::TYWSTRARR& ids, std::set<int32_t>& handled) {
  TRACE_METHOD(400, "CON", "CNetworkListImpl::DoApsObjectsAction",
               L"CON\tCNetworkListImpl::DoApsObjectsAction listName: %S, actionName: %S", Text(listName),
               Text(actionName));
  if (!IsQuarantine(listName)) {
    TRACE_METHOD(500, "CON", "CNetworkListImpl::DoApsObjectsAction",
                 L"CON\tCNetworkListImpl::DoApsObjectsAction EXIT, list name: %S", Text(listName));
    return;
  }
  const ruk::objptr_t<ApsObjectsManager> manager = TakeManager(m_pConnector);
  if (!manager) {
    TRACE_METHOD(300, "CON", "CNetworkListImpl::DoApsObjectsAction",
                 L"CON\tCNetworkListImpl::DoApsObjectsAction EXIT, pProduct: %p", static_cast<void*>(m_pConnector));
    return;
  }
  // Skipped entries still count: with a null at 0 and an accepted id at 1, handled receives 1,
  // which matches the agent's array.
  for (unsigned long i = 0; i < ids.count; ++i) {
    if (ids.items == nullptr || ids.items[i] == nullptr) continue;
    // A refused id is left out of handled and the loop goes on, so one refusal does not keep the
    // later ids from their action.
    if (manager->DoApsObjectAction(ids.items[i], Text(actionName))) handled.insert(static_cast<int32_t>(i));
  }
  TRACE_METHOD(400, "CON", "CNetworkListImpl::DoApsObjectsAction", L"CON\tCNetworkListImpl::DoApsObjectsAction EXIT");
}

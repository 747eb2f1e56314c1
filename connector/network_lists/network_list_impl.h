// CNetworkListImpl: the agent's ZQCONN::NetworkList3 (the product's named
// lists: item ids page by page, item details, item actions, item files), a
// member object of the application synchronizer hub, which hands it out under
// "ZQCONN::NetworkList", "ZQCONN::NetworkList2" and "ZQCONN::NetworkList3".
//
// The list operations (network_list_items.cpp) page through the lists, give
// item details and run the threat items' actions; item files are served
// (item_file_requests.cpp, network_list_aps.cpp): an item's file raw or
// packed into "qvr.zip", for APS objects, quarantine and backup objects, TIF
// files and application-control items. Every list operation lets only agent
// errors out (network_lists::ListBarrier). The hub sets and
// clears the product link (`m_pConnector`, seen through its services,
// connector/link_services/product_services.h) around the integration hooks.
// Every list operation holds the link for its whole length
// (RequireProductLink, 1185 while there is none or it stops), so a stop
// never closes the product's services or the memory-cache holder under one.
//
// Its reference count never frees anything: the hub holds it by value and
// alone destroys it.
//
// Threads: one agent thread at a time (plain reference count); the hooks run
// on the agent's thread that starts and stops integration.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "connector/link_services/link_member.h"
#include "connector/network_lists/memory_cache_manager.h"
#include "sdk/agent/zqconn_network_list.h"

class cInfectedObjectInfo;
class cRecString;

class CAppSynchronizerImpl;

class CNetworkListImpl : public link_services::LinkMemberT<ZQCONN::NetworkList3> {
 public:
  CNetworkListImpl() = default;

  // Counts only, and stops at 0 (ReleaseWithoutDelete).
  long Release() override;
  bool QueryInterface(const char* name, void** ppObject) override;
  void GetItemInfo(const wchar_t* listName, const wchar_t* itemId, ZQPAR::Params** ppItemInfo) override;
  void GetItemsList(const wchar_t* listName, int32_t startPos, int32_t count, ZQSTD::TYWSTRARR& ids) override;
  void DoItemsAction(const wchar_t* listName, const wchar_t* actionName, const ZQSTD::TYWSTRARR& ids) override;
  void GetItemFile(const wchar_t* listName, const wchar_t* itemId, ZQCONN::NetworkListItemsFile** ppFile) override;
  void GetItemPackedFile(const wchar_t* listName, const wchar_t* itemId,
                         ZQCONN::NetworkListItemsFile** ppFile) override;

  // Integration start creates the memory-cache holder, its stop destroys it.
  void OnStartIntegration() override;
  void OnStopIntegration() override;

  // The APS objects of "Quarantine" (network_list_aps.cpp). Each takes the
  // manager from the product link and lets it go before it returns.
  // True when the item was an APS item of "Quarantine": *result holds a new
  // ApsObjectsSender with the caller's one reference; else untouched.
  bool GetApsObjectBody(const wchar_t* listName, const wchar_t* itemId, ZQCONN::NetworkListItemsFile** result);
  // 0: packed, zipPath names the caller's zip; 1: not an APS item of
  // "Quarantine" (or no manager); kErrUnspecified: the packer failed. The
  // packer's BaseException passes.
  int32_t PackApsObjectBody(const wchar_t* listName, const wchar_t* itemId, cRecString* zipPath);
  // `readFailed` as for ApsObjectsManager::AppendApsObjectsList.
  bool AppendApsObjectList(std::vector<std::wstring>& ids, const wchar_t* listName, bool* readFailed = nullptr);
  bool GetApsObjectInfo(const wchar_t* listName, const wchar_t* itemId, ZQPAR::Params** params);
  void DoApsObjectsAction(const wchar_t* listName, const wchar_t* actionName, const ZQSTD::TYWSTRARR& ids,
                          std::set<int32_t>& handled);

  // The size of the file the record names, or 0 (item_file_requests.cpp);
  // `known`, when given, tells a size read from a 0 for a file not read.
  uint64_t GetThreatFileSize(const cInfectedObjectInfo& record, bool* known = nullptr);

  // For tests: the memory-cache holder between integration start and stop.
  CMemoryCacheManager* MemoryCacheManager() const { return m_pMemoryCacheManager.get(); }

 private:
  // Held by value in the hub, which alone destroys it.
  friend class CAppSynchronizerImpl;
  ~CNetworkListImpl() override = default;

  std::unique_ptr<CMemoryCacheManager> m_pMemoryCacheManager;
};

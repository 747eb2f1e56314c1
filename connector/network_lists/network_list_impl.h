// CNetworkListImpl: the agent's ZQCONN::NetworkList3 (the product's named
// lists: item ids page by page, item details, item actions, item files), a
// member object of the application synchronizer hub, which hands it out under
// "ZQCONN::NetworkList", "ZQCONN::NetworkList2" and "ZQCONN::NetworkList3".
//
// The lists are not served yet: every list operation raises
// ZQSTDERR_NOT_IMPLEMENTED, with or without a product link. The hub sets and
// clears the product link (`m_pConnector`) around the integration hooks.
//
// Its reference count never frees anything: the hub holds it by value and
// alone destroys it.
//
// Threads: one agent thread at a time (plain reference count); the hooks run
// on the agent's thread that starts and stops integration.
#pragma once

#include "connector/entry/agent_object.h"
#include "sdk/agent/zqconn_network_list.h"

class CAppSynchronizerImpl;

class CNetworkListImpl : public CSynchronizerBaseT<ZQCONN::NetworkList3> {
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

 private:
  // Held by value in the hub, which alone destroys it.
  friend class CAppSynchronizerImpl;
  ~CNetworkListImpl() override = default;
};

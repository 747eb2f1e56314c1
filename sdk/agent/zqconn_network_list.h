// The agent's network-list interfaces: `ZQCONN::NetworkList`, its successor
// `ZQCONN::NetworkList2` and the current `ZQCONN::NetworkList3`, one chain of
// single inheritance, so the three names designate one object at one address.
// The agent browses the product's named lists through them: a page of item
// ids, one item's details, an action on a set of items, an item's file raw or
// packed.
//
// Slots: 0 AddRef, 1 Release, 2 QueryInterface, 3 GetItemInfo, 4
// GetItemsList, 5 DoItemsAction, 6 GetItemFile, 7 GetItemPackedFile, then the
// implementation's deleting destructor. Which level of the chain introduces
// which operation is this header's choice (the agent calls only
// NetworkList3): the first three operations in NetworkList, the raw file in
// NetworkList2, the packed file in NetworkList3.
//
// An interface without a virtual destructor, its slots in order, as every
// ZQCONN interface (sdk/agent/zqconn.h).
//
// Threads: the agent calls it from its own threads, one at a time.
#pragma once

#include <cstdint>

#include "sdk/agent/zqstd.h"

namespace ZQPAR {
class Params;
}  // namespace ZQPAR

namespace ZQCONN {

class NetworkListItemsFile;

class NetworkList : public ZQSTD::ZQBaseQI {
 public:
  // *ppItemInfo receives a new Params with the item's details, one reference
  // for the caller; an unknown list leaves it as it was.
  virtual void GetItemInfo(const wchar_t* listName, const wchar_t* itemId, ZQPAR::Params** ppItemInfo) = 0;  // 3
  // Replaces `ids` by one page of the list's item ids.
  virtual void GetItemsList(const wchar_t* listName, int32_t startPos, int32_t count,
                            ZQSTD::TYWSTRARR& ids) = 0;  // 4
  virtual void DoItemsAction(const wchar_t* listName, const wchar_t* actionName,
                             const ZQSTD::TYWSTRARR& ids) = 0;  // 5
};

class NetworkList2 : public NetworkList {
 public:
  // *ppFile receives the item's file, one reference for the caller.
  virtual void GetItemFile(const wchar_t* listName, const wchar_t* itemId, NetworkListItemsFile** ppFile) = 0;  // 6
};

class NetworkList3 : public NetworkList2 {
 public:
  // *ppFile receives the item's package, one reference for the caller.
  virtual void GetItemPackedFile(const wchar_t* listName, const wchar_t* itemId,
                                 NetworkListItemsFile** ppFile) = 0;  // 7
};

}  // namespace ZQCONN

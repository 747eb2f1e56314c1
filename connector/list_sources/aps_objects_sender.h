// ApsObjectsSender: the ZQCONN::NetworkListItemsFile through which the agent
// reads the body of one APS object of the "Quarantine" list. It keeps only
// the item id and a reference to the ApsObjectsManager, and asks the
// manager (and so the product's store) afresh on every call: GetFileInfo
// for the name and size, GetFileChunk for the body, in requests of at most
// 1 MiB into the agent's buffer. The APS package makes one of its own to
// copy a body into a framework IO.
//
//   ZQCONN::NetworkListItemsFile* file = new ApsObjectsSender(itemId, manager);  // count 1: the agent's
//
// Chunk results: 0 the buffer was filled, 1 the end was reached (the chunk
// may still carry bytes), 2 not found, 3 failed (also a call without item
// id, manager, buffer or count pointer, and a failure reaching the
// product), 4 locked / not ready / wrong state, 5 not supported.
//
// Threading: agent threads, one reader at a time per object; the count is
// interlocked; the id and the manager never change after construction.
// Every method is an agent barrier: GetFileInfo raises agent errors
// (1182, 1187, 1195), GetFileChunk never throws.
#pragma once

#include <cstdint>
#include <string>

#include "ruk/objptr.h"
#include "sdk/agent/zqbase_impl.h"
#include "sdk/agent/zqconn_items_file.h"

class ApsObjectsManager;

class ApsObjectsSender final : public ZQSTD::ZQBaseImpl<ZQCONN::NetworkListItemsFile, 1> {
 public:
  // Takes one reference to the manager (null stays null).
  ApsObjectsSender(const std::wstring& itemId, ApsObjectsManager* manager);

  bool QueryInterface(const char* name, void** ppObject) override;
  void GetFileInfo(ZQPAR::Params** ppFileInfo) override;
  int GetFileChunk(uint64_t startPos, void* chunkBuff, uint32_t chunkBuffSize, uint32_t* receivedChunkSize) override;

  static int RukResultToNlfResult(int32_t result);

 private:
  ~ApsObjectsSender() override;

  std::wstring m_apsItemId;
  ruk::objptr_t<ApsObjectsManager> m_apsObjectsManager;
};

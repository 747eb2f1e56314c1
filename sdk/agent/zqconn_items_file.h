// `ZQCONN::NetworkListItemsFile`: an item of a network list handed to the
// agent as a file. The agent asks for its name and size and reads it in
// chunks at positions of its choice; releasing the last reference ends it.
//
// Slots: 0 AddRef, 1 Release, 2 QueryInterface, 3 GetFileInfo, 4
// GetFileChunk, then the implementation's deleting destructor.
//
// Threads: any agent thread, one reader at a time per object.
#pragma once

#include <cstdint>

#include "sdk/agent/zqstd.h"

namespace ZQPAR {
class Params;
}  // namespace ZQPAR

namespace ZQCONN {

// Names of the file-information values.
constexpr const wchar_t kNlstFileName[] = L"ZQCONN_NLST_FNAME";  // string
constexpr const wchar_t kNlstFileSize[] = L"ZQCONN_NLST_FIZE";   // 64-bit integer, bytes

// Codes of GetFileChunk; *receivedChunkSize always tells the bytes placed.
enum : int {
  NLST_CHUNK_MORE = 0,           // more data follows at startPos + the bytes placed
  NLST_CHUNK_END = 1,            // this call reached the end, or startPos was at or past it
  NLST_CHUNK_NOT_FOUND = 2,      // the object is gone
  NLST_CHUNK_FAILED = 3,         // the read failed, or there is no open file
  NLST_CHUNK_NOT_READY = 4,      // locked, not ready or in a wrong state
  NLST_CHUNK_NOT_SUPPORTED = 5,  // the operation is not supported
};

class NetworkListItemsFile : public ZQSTD::ZQBaseQI {
 public:
  // A new Params with the file's name and size.
  virtual void GetFileInfo(ZQPAR::Params** ppFileInfo) = 0;  // 3
  // Places at most chunkBuffSize bytes from startPos into chunkBuff.
  virtual int GetFileChunk(uint64_t startPos, void* chunkBuff, uint32_t chunkBuffSize,
                           uint32_t* receivedChunkSize) = 0;  // 4
};

}  // namespace ZQCONN

// The agent's ZQCONN::EncryptionInfoProvider: the product's full-disk
// encryption data (disk keys with their recovery data, the accounts of the
// disk encryption) for the agent, and the agent's report of each delivery by
// its request id. The connector's application synchronizer hands it out by
// name ("ZQCONN::EncryptionInfoProvider").
//
// Slots: 0 AddRef, 1 Release, 2 QueryInterface, 3 GetEncryptionInfo, 4
// OnEncyptionInfoAccepted, 5 OnEncyptionInfoFailed, then the
// implementation's deleting destructor.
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

class EncryptionInfoProvider : public ZQSTD::ZQBaseQI {
 public:
  // *ppInfo receives a new Params, one reference for the caller.
  virtual void GetEncryptionInfo(ZQPAR::Params** ppInfo) = 0;  // 3
  // The delivery of `requestId` (a GUID in text form) was accepted.
  virtual void OnEncyptionInfoAccepted(const wchar_t* requestId) = 0;  // 4
  // The delivery of `requestId` failed; `reason` is the agent's own code.
  virtual void OnEncyptionInfoFailed(const wchar_t* requestId, int32_t reason) = 0;  // 5
};

}  // namespace ZQCONN

// The details of one item of "Quarantine", "Backup" or "TIF", as
// CNetworkListImpl::GetItemInfo hands them to the agent: the threat
// manager's record of the id, with the size, sent time and user name of its
// quarantine object.
//
// A GNX "APS" id never reaches the threat manager: its details are the APS
// objects manager's, and without them *ppItemInfo is null.
//
// Threading: the agent thread that asks; no state. The threat manager's and
// the framework's exceptions pass to the caller.
#pragma once

#include <cstdint>
#include <functional>

#include "common/records/threat_records.h"
#include "sdk/agent/zqpar.h"

namespace threat_info {

// Null in *ppItemInfo for an APS id, an object that cannot be loaded or one
// without a quarantine object; no error. `fileSize` gives the size when the
// quarantine object cannot be read, and false in *known when it cannot tell
// it either (the caller offers the APS objects first): 0 for an object the
// quarantine no longer holds. Without the quarantine service, or when the
// quarantine fails to answer and the file gives no size, raises 1195: the
// details are never handed over with a size the product did not give.
void GetQBItemInfo(const wchar_t* itemId, ZQPAR::Params** ppItemInfo,
                   const std::function<uint64_t(const cInfectedObjectInfo&, bool* known)>& fileSize);
// Raises 1186 for an object that is not in the TIF state or is a web object.
void GetTifItemInfo(const wchar_t* itemId, ZQPAR::Params** ppItemInfo);

}  // namespace threat_info

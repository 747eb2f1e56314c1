// The actions of the threat lists ("Quarantine", "Backup", "TIF"): delete,
// scan and restore of the agent's ids through the product's threat
// operations, the quarantine scan request for quarantined and backed-up
// objects, and the "NLST: ItemModified" event of the items whose restore
// failed. CNetworkListImpl::DoItemsAction runs them.
//
// GNX "APS" ids never reach the threat operations or the scan request: their
// positions are skipped on every path.
//
// Threading: the calling agent thread; no state, no lock.
#pragma once

#include <cstdint>
#include <set>

#include "sdk/agent/zqstd.h"
#include "sdk/velda/results.h"

namespace threat_actions {

constexpr wchar_t kActionDelete[] = L"NLAction: Delete";
constexpr wchar_t kActionScan[] = L"NLAction: Scan";
constexpr wchar_t kActionRestore[] = L"NLAction: Restore";

// The framework result of the action on the list; negative on failure.
// Unknown lists and actions, and a restore of "TIF" items, give 0.
velda::result_t DoThreatItemsAction(const wchar_t* listName, const wchar_t* actionName, const ZQSTD::TYWSTRARR& ids,
                                    const std::set<int32_t>& apsPositions);

}  // namespace threat_actions

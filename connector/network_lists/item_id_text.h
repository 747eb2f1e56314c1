// The GNX "APS" object ids of the network lists, which never name a threat
// (the 64-bit ids are read with ParseHexId, common/sdk_text_helpers.h).
//
// Threading: no state; any thread.
#pragma once

#include <cstdint>
#include <set>

#include "sdk/agent/zqstd.h"

namespace item_ids {

// At least 4 characters, the first three "APS" (case-sensitive).
bool IsApsItemId(const wchar_t* text);

// The positions of the APS ids in the agent's array.
std::set<int32_t> ApsPositions(const ZQSTD::TYWSTRARR& ids);

}  // namespace item_ids

// The text forms of the network lists' item ids: a 64-bit id read back from
// the agent's text, strictly (the whole text, 1 to 16 hexadecimal digits of
// either case, nothing else), and the GNX "APS" object ids, which never name
// a threat.
//
// Threading: no state; any thread.
#pragma once

#include <cstdint>
#include <set>

#include "sdk/agent/zqstd.h"

namespace item_ids {

// False (out untouched) for null, empty, over-long or non-hex text.
bool ParseHexId(const wchar_t* text, uint64_t* out);

// At least 4 characters, the first three "APS" (case-sensitive).
bool IsApsItemId(const wchar_t* text);

// The positions of the APS ids in the agent's array.
std::set<int32_t> ApsPositions(const ZQSTD::TYWSTRARR& ids);

}  // namespace item_ids

// The product-link calls of the task settings synchronizer that the link
// itself does not offer yet, in one place: the list of the product's task
// ids, a fresh task id and a profile's display name. Each is a small
// stand-in over what the link has now; when the link gains the call, the
// stand-in forwards to it.
//
// Threads: the agent thread of the synchronizer's call; the link's own
// calls take the link's locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/records/profile_records.h"

class CProductConnector;

namespace qvr::tasks {

// The ids of the product's profile tree listed for the agent: the top-level
// profiles other than "Protection" and "Controls" whose hidden word is 0,
// whose flags word has bit 0 and whose kind word is not 5, then the direct
// children of "Protection" and "Controls" with bit 0. False when the tree
// cannot be read (no Task Manager, a failed read); ids untouched then.
bool ListTaskIds(CProductConnector& link, std::vector<std::wstring>& ids);

// A new id for a task of the agent's type: the type, "$ty" and a six-digit
// counter, incremented on every call.
std::wstring NewTaskId(CProductConnector& link, const wchar_t* taskType);

// The profile's display name when it has one, else its name.
std::wstring ProfileDisplayName(CProductConnector& link, const cProfileBase& profile);

}  // namespace qvr::tasks

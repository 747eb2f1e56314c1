// Removes a folder with everything below it (read-only files included); what
// cannot be removed stays. For tests and the simulated agent's installation
// of the product, on any thread.
#pragma once

#include <string>

namespace qvr::testbed {

void RemoveFolderTree(const std::wstring& folder);

}  // namespace qvr::testbed

// Until the item packages are part of the connector: no threat records, no
// quarantine entries and no quarantine, backup or application-control
// packages, so those item files fail as missing objects or unavailable
// packages.
#include "connector/network_lists/item_file_sources.h"

#include "common/base_exception.h"
#include "sdk/velda/results.h"

namespace item_file_sources {

void LoadItemRecord(cInfectedObjectInfo*) {}

velda::result_t OpenQuarantineEntry(velda::IObject*, uint64_t, velda::IObject**) { return velda::kErrNotFound; }

cRecString BuildQBItemPackage(const wchar_t*) {
  throw connector_helpers::BaseException("Item packages are not available", "item_file_sources", __LINE__);
}

cRecString BuildAppControlItemPackage(const wchar_t*) {
  throw connector_helpers::BaseException("Item packages are not available", "item_file_sources", __LINE__);
}

}  // namespace item_file_sources

// What the item file requests take from the item packages and the
// quarantine storage: the threat record of a list item, the opened storage
// entry of a quarantine object, and the zip packages of quarantine, backup
// and application-control items.
//
// Threading: the calling agent thread.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/threat_records.h"
#include "sdk/velda/object.h"

namespace item_file_sources {

// Fills the record from the product's threat manager by its m_qwListItemId;
// leaves it as it is when there is no such threat.
void LoadItemRecord(cInfectedObjectInfo* record);

// The quarantine service's storage entry of the object (slot 3); negative
// when the storage holds no such object.
velda::result_t OpenQuarantineEntry(velda::IObject* service, uint64_t qbObjectId, velda::IObject** entry);

// The path of a new zip package of the item; throws
// connector_helpers::BaseException or an agent error when it cannot be built.
cRecString BuildQBItemPackage(const wchar_t* itemId);
cRecString BuildAppControlItemPackage(const wchar_t* itemId);

}  // namespace item_file_sources

// The description records of quarantine-format objects: the 64-bit object
// id of a packed file (an MD5 fold of its upper-cased path), the product's
// threat description turned into the record the list code reads
// (cInfectedObjectInfo), a threat loaded from the product's threat manager
// by its list item id, and the record (cQBObject) describing a local file
// that is packed into a container.
//
// Threads: any; nothing is kept between calls.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/threat_records.h"
#include "sdk/product/threat_manager.h"

// A FILETIME as the records' seconds since 1970: 0 gives -1; otherwise the
// signed quotient (t - 116444736000000000) / 10^7 kept as a signed 32-bit
// value, and a negative 32-bit form becomes 0x7FFFFFFF.
int32_t FileTimeToTime32(uint64_t fileTime);

// The unit-by-unit upper-casing the ids are folded from: the rule of the
// default locale, where only a to z change, whatever locale the process
// runs in.
wchar_t FoldIdUnit(wchar_t unit);

// The object id of a name and discriminator: MD5 of the upper-cased name as
// UTF-16LE (no terminator), then the discriminator's 8 bytes when it is not
// 0; the id is the first 8 digest bytes XOR the last 8 (little-endian). An
// empty name gives 0. Throws connector_helpers::BaseException when the
// platform's digest fails.
uint64_t ComputeQBObjectId(const wchar_t* name, uint32_t length, uint64_t discriminator);
uint64_t ComputeQBObjectId(const threats::ThreatItemDescription& description);

// The description's fields in a default record: strings copied, the detect
// name read in the product's narrow code page (-14), times through
// FileTimeToTime32, ids and codes unchanged, and the status rules: status 41
// of a web object (kind 0x10006) of type 3 or 70 becomes 4; flag bit 0 makes
// any status but 9 become 5. A text the description holds that cannot be
// copied whole (the framework's import or heap failing) throws
// remote_api::VeldaException, with the record partly filled.
void ThreatItemDescriptionToInfectedObjectInfo(const threats::ThreatItemDescription& description,
                                               cInfectedObjectInfo& record);

// The description a record's object id is computed from: its object name
// and discriminator; nothing else of it is filled.
void QBObjectToThreatItemDescription(const cInfectedObjectInfo& record, threats::ThreatItemDescription& description);

// Replaces the record by the threat the product's threat manager holds
// under its m_qwListItemId and sets *isWebObject (when given) to whether it
// is a web object. A null record, an id of 0, no manager or a failed lookup
// change nothing. Exceptions of the service locator and of the manager's
// lookup (remote_api::VeldaException, threat_api::ThreatException) and of
// the conversion pass, with the record unchanged.
void LoadQBObject(cInfectedObjectInfo* record, bool* isWebObject);

// Constructs, in `storage` (room for a cQBObject), the description of the
// local file `path`: type 30, status 29, stored now, the calling thread's
// account, the path, the file's size and the path's object id. The
// exceptions of send2zq_packer::getFileSize and getUserName pass, with
// nothing left constructed.
cQBObject* MakeFileQBObject(void* storage, const cRecString& path);

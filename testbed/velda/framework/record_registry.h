// The simulated framework's storage of records in registry objects (root
// slots 35 and 36), driven by the records' descriptors.
//
// Form chosen here once: a record's fields are values of the registry
// object's own key, named by their descriptor names. Simple fields of 4 or 8
// bytes are REG_DWORD or REG_QWORD, other simple fields REG_BINARY of their
// size; record strings (type 0x38) are REG_SZ; byte vectors (fields with a
// vector-operations table) are REG_BINARY; a nested record is a subkey named
// by its field, holding that record's fields the same way; a base-level
// entry stores the base's fields in the same key. Entries without a name and
// members absent from a table (such as the connector's embedded custom
// categories) are not stored. On reading, a fixed-size field may also come
// as REG_BINARY of its exact size, as a single value written on its own by
// descriptor type.
//
// Loading into a given record assigns the stored fields in place and leaves
// every field that is not stored as it was: the record is never rebuilt, so
// a record that is a base of a larger object stays intact. All stored values
// are read and checked before the first field is assigned.
//
// Threading: any thread; the record belongs to the caller's thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "sdk/velda/results.h"

class cSerializable;

namespace velda::testbed {

// Writes the fields of `record` (serid 0xFFFFFFFF: its own) into `key`.
// kErrNotFound for a type without descriptor, kErrInvalidType for a serid the
// record is not based on, kErrNotImplemented for a field kind this form does
// not hold (pointers, vectors of records).
velda::result_t StoreRecordToKey(const cSerializable* record, uint32_t serid, HKEY key);

// Loads a record of `serid` from `key`. A null *inOut receives a new record
// from the framework's record services (serid 0xFFFFFFFF is then invalid);
// a record already in *inOut is loaded in place and must be based on `serid`
// (0xFFFFFFFF: its own). kErrNotFound when the key holds none of the
// record's fields; kErrInvalidType for a stored value of the wrong form.
// Nothing is changed on failure.
velda::result_t LoadRecordFromKey(cSerializable** inOut, HKEY key, uint32_t serid);

}  // namespace velda::testbed

// The simulated framework's serialized form of a record (root slot 33
// writes it, slot 34 rebuilds a record from it), driven by the records' descriptors. The
// product side uses the same form for what it keeps as bytes (the items of
// its "connector" queue).
//
// Form chosen here once, all numbers little-endian: a record is its serid
// (u32) followed by its fields in descriptor order, base levels first and
// inline. A simple field is its bytes; a record string is its length in
// UTF-16 units (u32) and the units; a nested record is its fields; a holder
// of a record is the held record's serid (0 when empty) and its fields; a
// byte vector is its length (u32) and its bytes; any other vector is held
// only when empty, as a count of 0. Non-empty vectors of records or words,
// pointer vectors and string16_t fields are not part of this form.
//
// Threading: any thread; the records belong to the caller's thread.
#pragma once

#include <string>

#include "sdk/velda/results.h"

class cSerializable;

namespace velda::testbed {

// kErrNotFound for a type without descriptor, kErrNotImplemented for a field
// kind the form does not hold. *out is untouched on failure.
result_t SerializeRecord(const cSerializable* record, std::string* out);

// Root slot 34: a null *inOut receives a new record from the record
// services; a record already in *inOut is assigned the rebuilt one (and must
// take it). kErrInvalidArgument for bytes that do not hold a whole record of
// this form; nothing is changed on failure.
result_t DeserializeRecord(cSerializable** inOut, const void* bytes, uint32_t count);

}  // namespace velda::testbed

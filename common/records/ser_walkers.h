// Walkers over the framework's descriptors: the field entry of a member
// address, whether one serid is based on another, the ordinal of a field
// (the bit number of the policy masks) and a record's key member. They
// report absence (null, false, 0x8000004B), never raise. Descriptors are
// immutable, so the walkers may run on any thread.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/ser_descriptor.h"
#include "common/records/serializable.h"

// The entry describing the member at address, searching nested records and
// base levels (never vector elements); null when none. Without a descriptor
// the record's own is looked up.
const cSerFieldDesc* FindFieldEntryByAddress(const cSerializable* record, const void* address,
                                             const cSerDescriptor* descriptor);

// 1 when a equals b or a's base chain reaches b; 0x8000004B when it does
// not; a failing descriptor lookup's result is passed on.
int32_t IsSerIdBasedOn(uint32_t a, uint32_t b);

// True, with the field's ordinal added to index, when the field (the given
// entry, or else the entry of that name) is found in the flattened field
// order of serid, base levels first.
bool FindFieldIndex(uint32_t serid, const char* name, const cSerFieldDesc* entry, uint32_t* index);

// The record's key member (a cRecString), or null.
cRecString* FindKeyField(void* record, uint32_t serid);

// The simulated framework's descriptor registry and record services: root
// slots 27 and 28 (register, unregister a descriptor), 29 to 32 (find a
// descriptor, create, destroy and copy a record) and the size of a simple
// field type (plug-in 1, function 0xE8E0394C).
//
// Choices of this stand-in where the framework leaves them open:
// - a serid can be registered once, and never over one of the product's own
//   descriptors: a second descriptor of a registered serid gives 0x8000006A; unregistering a descriptor that is not
//   registered gives 0x8000004C; a null descriptor gives 0x80000046;
// - an unknown serid gives 0x8000004C and leaves the out-value untouched;
// - create and copy take the record's memory from the root heap through the
//   descriptor's factory; destroy runs the factory's Destroy and frees it;
// - copying into a held record is the held record's Assign (not exact-only).
// - type sizes: the table in record_services.cpp for simple types, the
//   descriptor's size for registered serids, the sizes of cRecString (0x38)
//   and string16_t (0x40); 0xFFFFFFFF for anything else.
// The root records every slot as "root.N" and the type size is recorded as
// "func.1.e8e0394c"; each can be given a planned result (calls.h).
// Descriptors left registered after a test are a leak. The framework's own
// record code (the text functions' growth of record strings) is bound to the
// root when the module loads.
//
// Threading: any thread; the tables are under the framework's state lock,
// which is never held while a factory or a record is called.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/records/ser_descriptor.h"
#include "sdk/velda/results.h"

class cSerializable;

namespace velda::testbed {

// The implementations of the root slots, for the product side to register
// its own descriptors directly.
result_t RegisterDescriptor(const cSerDescriptor* descriptor);                  // root.27
result_t UnregisterDescriptor(const cSerDescriptor* descriptor);                // root.28
result_t FindDescriptor(const cSerDescriptor** descriptor, uint32_t serid);     // root.29
result_t CreateRecord(uint32_t serid, cSerializable** record);                  // root.30
result_t DestroyRecord(cSerializable* record);                                  // root.31
result_t CopyRecord(cSerializable** record, const cSerializable* source);       // root.32
uint32_t SimpleTypeSize(uint32_t typeId, uint32_t reserved);                    // func.1.e8e0394c

// A descriptor of the product's own, known for the life of the module (not
// forgotten between tests, not a leak); registered from static initialisers
// of the product's field tables.
void RegisterProductDescriptor(const cSerDescriptor* descriptor);
// Every descriptor of a table of them; true, for a static initialiser.
template <size_t N>
bool RegisterProductDescriptors(const cSerDescriptor (&descriptors)[N]) {
  for (const cSerDescriptor& descriptor : descriptors) RegisterProductDescriptor(&descriptor);
  return true;
}

}  // namespace velda::testbed

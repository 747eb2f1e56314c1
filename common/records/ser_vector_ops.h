// The operations table of a byte-vector field: how the framework reaches the
// bytes of a vector member without knowing its C++ type. A field entry
// points to one through its vector-operations member; the layout is shared
// with the framework.
//
// Threading: the table is immutable once filled; the operations touch only
// the vector they are given, whose owner holds the thread.
#pragma once

#include <cstdint>

struct cSerVectorOps {
  // The address of element `index`: the data pointer plus the index.
  void* (*at)(void* vector, uint32_t index);
  // The number of bytes in use.
  uint32_t (*size)(const void* vector);
  // Shrinks the used count, or grows the vector to exactly `count` bytes and
  // zero-fills the new ones; a failed reservation is returned unchanged.
  int32_t (*resize)(void* vector, uint32_t count);
  // Reserves exactly `count` bytes.
  int32_t (*reserve)(void* vector, uint32_t count);
};
static_assert(sizeof(cSerVectorOps) == 16, "shared with the framework");

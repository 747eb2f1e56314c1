// The own interface of a framework string object (interface id 100): a text
// held by the framework, read and written in code pages by ranges.
//
// A range word packs a position and a count as position << 16 | count; a
// count of 0xFFFF means to the end. Sizes are in bytes of the code page the
// call names, the terminating NUL included. Slots no caller names are
// reserved so the numbering stays exact; the object-system interface
// follows as on every framework object (velda::System). Names carry the
// interface's prefix so they never meet the object-system interface's names.
//
// Threading: a string object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "sdk/velda/object.h"

namespace velda {

// Flags of the import and export slots as the connector passes them.
constexpr uint32_t kStringTextFlags = 0x10000;

constexpr uint32_t StringRange(uint32_t position, uint32_t count) {
  return (position << 16) | (count & 0xFFFF);
}

class IString : public IObject {
 public:
  // 0: copies a range of the text into a string property of another object.
  virtual result_t StringCopyToProperty(uint32_t position, uint32_t count, IObject* object,
                                  uint32_t propId) = 0;
  virtual result_t StringReserved1() = 0;  // 1
  // 2: exports a range into a buffer in a code page; *outSize receives the
  // bytes written, or the bytes needed with 0x80000044 when the buffer is too small.
  virtual result_t StringExport(uint32_t* outSize, uint32_t range, void* buffer, uint32_t size,
                              int32_t codePage, uint32_t flags) = 0;
  virtual result_t StringReserved3() = 0;  // 3
  virtual result_t StringReserved4() = 0;  // 4
  // 5: replaces the whole text by `bytes` bytes of text (0: NUL-terminated)
  // in a code page; *outSize (optional) receives the bytes taken.
  virtual result_t StringImport(uint32_t* outSize, const void* text, uint32_t bytes, int32_t codePage,
                              uint32_t flags) = 0;
  virtual result_t StringReserved6() = 0;  // 6
  virtual result_t StringReserved7() = 0;  // 7
  virtual result_t StringReserved8() = 0;  // 8
  virtual result_t StringReserved9() = 0;  // 9
  // 10: the bytes a range takes in a code page, its terminating NUL included.
  virtual result_t StringQuerySize(uint32_t* outSize, uint32_t range, int32_t codePage, uint32_t flags) = 0;

 protected:
  ~IString() = default;
};

static_assert(sizeof(IString) == sizeof(void*), "an interface is one table pointer");

}  // namespace velda

// The own interface of a framework registry object (interface id 13): an
// object standing on a registry key named by its root-path property
// (0x20901005), read-only when its flag 0x20601000 is 1. Records are stored
// in it and loaded from it through the root (slots 35 and 36).
//
// Its slots open and close keys below the object's key, read and write
// values; the
// others are reserved until a caller names them, so the numbering stays
// exact. The value slots' arguments are chosen here.
// Names carry the interface's prefix so they never meet the object-system
// interface's names. Threading: any thread.
#pragma once

#include <cstdint>

#include "sdk/velda/object.h"

namespace velda {

class IRegistry : public IObject {
 public:
  // 0: opens (create: creates) the key `name` below `parent`, a key of this
  // object or 0 for the object's own key; *outKey is untouched on failure.
  virtual result_t RegistryOpenKey(uint32_t* outKey, uint32_t parent, const char* name, uint32_t create) = 0;
  virtual result_t RegistryReserved1() = 0;  // 1
  virtual result_t RegistryReserved2() = 0;  // 2
  // 3: closes a key opened through slot 0.
  virtual result_t RegistryCloseKey(uint32_t key) = 0;
  virtual result_t RegistryReserved4() = 0;  // 4
  virtual result_t RegistryReserved5() = 0;  // 5
  // 6: reads the value `name` of `key` (0: the object's own key) as `type`
  // (56 UTF-16 text with its NUL, 4 and 5 four and eight bytes, 48 binary).
  // A null buffer asks for the byte count in *size; a buffer of *size bytes
  // that is too small gives kErrBufferTooSmall with the count in *size.
  virtual result_t RegistryGetValue(uint32_t key, const char* name, uint32_t type, void* buffer, uint32_t* size) = 0;
  // 7: the same for the value at `index` of the key.
  virtual result_t RegistryGetValueByIndex(uint32_t key, uint32_t index, uint32_t type, void* buffer,
                                           uint32_t* size) = 0;
  // 8: writes `size` bytes as the value `name` of `key` (0: the object's
  // own key); `type` is the field's descriptor type. Four and eight bytes
  // are written as DWORD and QWORD values, anything else as binary.
  virtual result_t RegistrySetValue(uint32_t key, const char* name, uint32_t type, const void* buffer,
                                    uint32_t size) = 0;

 protected:
  ~IRegistry() = default;
};

static_assert(sizeof(IRegistry) == sizeof(void*), "an interface is one table pointer");

}  // namespace velda

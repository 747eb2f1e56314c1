// ruk::AllocStd: the process-heap allocator of the framework, created as
// ruk::Object<ruk::AllocStd, ruk::SimpleObjectFactory>.
//   Alloc: HeapAlloc, flags 0 (null on failure).
//   Realloc: a null block is allocated as by Alloc; size 0 frees the block
//            and returns null; otherwise HeapReAlloc, flags 0.
//   Free: HeapFree, flags 0.
//
// Threading: the process heap is thread-safe; any thread.
#pragma once

#include <cstddef>

#include "ruk/interfaces.h"
#include "ruk/object.h"

namespace ruk {

class AllocStd : public IAllocator {
 public:
  using Interfaces = InterfaceList<IAllocator>;

  void* Alloc(std::size_t size) override;
  void* Realloc(void* block, std::size_t size) override;
  void Free(void* block) override;

 protected:
  ~AllocStd() = default;
};

}  // namespace ruk

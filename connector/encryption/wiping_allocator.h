// WipingAllocator: a ruk allocator for the lists and byte strings that hold
// secrets while someone else grows them (the product filling escrow records,
// the recovery-data serializer appending its bytes). Every block it gives
// back, on Free and on the move of a Realloc, is zero-filled first with the
// wipe the compiler cannot drop. Blocks come from the inner allocator (the
// process heap when none), each with a small header that keeps its size.
//
// Threading: the blocks of one list on one thread at a time; the object's
// reference count is interlocked.
#pragma once

#include <cstddef>

#include "ruk/interfaces.h"
#include "ruk/object.h"
#include "ruk/objptr.h"

namespace connector::encryption_common {

class WipingAllocatorImpl : public ruk::IAllocator {
 public:
  using Interfaces = ruk::InterfaceList<ruk::IAllocator>;

  void SetInner(ruk::IAllocator* inner) { m_inner = ruk::objptr_t<ruk::IAllocator>(inner); }

  void* Alloc(std::size_t size) override;
  void* Realloc(void* block, std::size_t size) override;
  void Free(void* block) override;

 protected:
  ~WipingAllocatorImpl() = default;

 private:
  void* RawAlloc(std::size_t size);
  void RawFree(void* block);

  ruk::objptr_t<ruk::IAllocator> m_inner;
};

using WipingAllocator = ruk::Object<WipingAllocatorImpl, ruk::SimpleObjectFactory>;

// A wiping allocator over `inner`; std::bad_alloc when none can be made.
ruk::objptr_t<ruk::IAllocator> MakeWipingAllocator(ruk::IAllocator* inner);

}  // namespace connector::encryption_common

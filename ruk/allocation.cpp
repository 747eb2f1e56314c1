/*
 * Takes blocks from the given allocator or, without one, the process heap, and turns a null result
 * into an exception. A block must be freed with the same allocator argument it was allocated with.
 */
#include "ruk/allocation.h"

#include <windows.h>

namespace ruk {
namespace detail {

const char* bad_allocation::what() const noexcept { return "bad allocation"; }

void ThrowBadAlloc() { throw bad_allocation(); }

void* AllocateBlock(IAllocator* allocator, std::size_t size) {
  void* block = allocator ? allocator->Alloc(size) : ::HeapAlloc(::GetProcessHeap(), 0, size);
  if (!block) ThrowBadAlloc();
  return block;
}

void FreeBlock(IAllocator* allocator, void* block) noexcept {
  if (!block) return;
  if (allocator)
    allocator->Free(block);
  else
    ::HeapFree(::GetProcessHeap(), 0, block);
}

}  // namespace detail
}  // namespace ruk

std::uint64_t LoadUInt64OrZero(const std::uint64_t* p) noexcept { return p ? *p : 0; }

/*
 * Serves allocation requests straight from the process heap.
 */
#include "ruk/alloc_std.h"

#include <windows.h>

namespace ruk {

void* AllocStd::Alloc(std::size_t size) { return ::HeapAlloc(::GetProcessHeap(), 0, size); }

void* AllocStd::Realloc(void* block, std::size_t size) {
  // Tested before the size, so a null block with size 0 reaches Alloc(0).
  if (!block) return Alloc(size);
  if (size == 0) {
    ::HeapFree(::GetProcessHeap(), 0, block);
    return nullptr;
  }
  // On failure this returns null and the old block stays valid.
  return ::HeapReAlloc(::GetProcessHeap(), 0, block, size);
}

void AllocStd::Free(void* block) { ::HeapFree(::GetProcessHeap(), 0, block); }

}  // namespace ruk

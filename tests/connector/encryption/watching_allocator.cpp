/*
 * Serves blocks from the process heap and keeps each live one in a map with its requested size, so
 * that Free can search exactly those bytes for the marker before the memory goes back. Realloc is
 * built from Alloc and Free, so the block it leaves behind is inspected too and the call counts as
 * an allocation. The marker has to be set before the frees that are to be watched.
 */
#include "tests/connector/encryption/watching_allocator.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace qvr::test {

WatchingAllocatorImpl::~WatchingAllocatorImpl() {
  for (auto& block : m_blocks) ::HeapFree(::GetProcessHeap(), 0, block.first);
}

void* WatchingAllocatorImpl::Alloc(std::size_t size) {
  ++m_allocs;
  // After two allocations FailFrom(1) sets m_failFrom to 3, so the third and later ones fail.
  if (m_failFrom != 0 && m_allocs >= m_failFrom) return nullptr;
  void* block = ::HeapAlloc(::GetProcessHeap(), 0, size == 0 ? 1 : size);
  if (block != nullptr) m_blocks[block] = size;
  return block;
}

void* WatchingAllocatorImpl::Realloc(void* block, std::size_t size) {
  if (block == nullptr) return Alloc(size);
  void* fresh = Alloc(size);
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, block, std::min(size, m_blocks[block]));
  Free(block);
  return fresh;
}

void WatchingAllocatorImpl::Free(void* block) {
  if (block == nullptr) return;
  Inspect(block);
  m_blocks.erase(block);
  ::HeapFree(::GetProcessHeap(), 0, block);
}

void WatchingAllocatorImpl::Inspect(void* block) {
  auto found = m_blocks.find(block);
  if (found == m_blocks.end() || m_marker.empty()) return;
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  if (std::search(bytes, bytes + found->second, m_marker.begin(), m_marker.end()) != bytes + found->second)
    ++m_freedHoldingMarker;
}

ruk::objptr_t<WatchingAllocator> MakeWatchingAllocator(std::vector<std::uint8_t> marker) {
  ruk::objptr_t<WatchingAllocator> allocator;
  WatchingAllocator::CreateInstance(allocator.Ref());
  if (allocator) allocator->SetMarker(std::move(marker));
  return allocator;
}

}  // namespace qvr::test

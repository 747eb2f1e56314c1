/*
 * Keeps each block's size in the eight bytes before the pointer it hands out, so Free can wipe
 * exactly the requested length without being told it. Alloc, Realloc and Free all end in RawAlloc
 * or RawFree, which must see the same m_inner for a block's whole life, so SetInner belongs before
 * the first Alloc.
 */
#include "connector/encryption/wiping_allocator.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "connector/encryption/secret_bytes.h"

namespace connector::encryption_common {
namespace {

// Keeps the size and the 8-byte alignment of what follows.
constexpr std::size_t kHeader = 8;

std::size_t& SizeOf(void* block) { return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - kHeader); }

}  // namespace

void* WipingAllocatorImpl::RawAlloc(std::size_t size) {
  return m_inner ? m_inner->Alloc(size) : ::HeapAlloc(::GetProcessHeap(), 0, size);
}

void WipingAllocatorImpl::RawFree(void* block) {
  if (m_inner)
    m_inner->Free(block);
  else
    ::HeapFree(::GetProcessHeap(), 0, block);
}

void* WipingAllocatorImpl::Alloc(std::size_t size) {
  // With a 64-bit size_t, a request of 2^64 - 8 plus the header would wrap to 0 and yield a block
  // far too small.
  if (size > static_cast<std::size_t>(-1) - kHeader) return nullptr;
  void* raw = RawAlloc(size + kHeader);
  if (raw == nullptr) return nullptr;
  void* block = static_cast<char*>(raw) + kHeader;
  SizeOf(block) = size;
  return block;
}

void* WipingAllocatorImpl::Realloc(void* block, std::size_t size) {
  if (block == nullptr) return Alloc(size);
  void* fresh = Alloc(size);
  // The old block is still intact here and stays the caller's.
  if (fresh == nullptr) return nullptr;
  // Growing 16 bytes to 40 copies 16; shrinking 40 to 16 also copies 16.
  std::memcpy(fresh, block, std::min(size, SizeOf(block)));
  Free(block);
  return fresh;
}

void WipingAllocatorImpl::Free(void* block) {
  if (block == nullptr) return;
  WipeBytes(block, SizeOf(block));
  RawFree(static_cast<char*>(block) - kHeader);
}

ruk::objptr_t<ruk::IAllocator> MakeWipingAllocator(ruk::IAllocator* inner) {
  ruk::objptr_t<WipingAllocator> made;
  if (WipingAllocator::CreateInstance(made.Ref()) < 0 || !made) throw std::bad_alloc();
  made->SetInner(inner);
  return ruk::objptr_t<ruk::IAllocator>(made.get());
}

}  // namespace connector::encryption_common

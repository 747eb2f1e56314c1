// Raw memory for the framework's containers: a block comes from a held
// ruk::IAllocator or, when none is held, from the process heap, and always
// goes back to where it came from. A failed allocation throws std::bad_alloc
// whose text is "bad allocation".
//
// Threading: the process heap is thread-safe; an allocator shared by several
// containers must be thread-safe itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "ruk/interfaces.h"
#include "ruk/objptr.h"

namespace ruk {
namespace detail {

// std::bad_alloc with the framework's text.
class bad_allocation : public std::bad_alloc {
 public:
  const char* what() const noexcept override;
};

[[noreturn]] void ThrowBadAlloc();

// A block of size bytes from the allocator (or the process heap when it is
// null); never returns null.
void* AllocateBlock(IAllocator* allocator, std::size_t size);
// Gives a block back to the allocator it came from (or the process heap).
void FreeBlock(IAllocator* allocator, void* block) noexcept;

// A raw block together with the allocator it came from; destruction frees the
// block there and releases the allocator.
class allocated_block {
 public:
  allocated_block() noexcept = default;
  allocated_block(void* block, IAllocator* allocator) noexcept : m_block(block), m_allocator(allocator) {}
  allocated_block(const allocated_block&) = delete;
  allocated_block& operator=(const allocated_block&) = delete;
  ~allocated_block() { reset(); }

  // Takes over a block (freeing the one held before).
  void reset(void* block, IAllocator* allocator) noexcept {
    reset();
    m_block = block;
    m_allocator.assign(allocator);
  }
  void reset() noexcept {
    if (m_block) FreeBlock(m_allocator.get(), m_block);
    m_block = nullptr;
    m_allocator.reset();
  }
  void* get() const noexcept { return m_block; }

 private:
  void* m_block = nullptr;
  objptr_t<IAllocator> m_allocator;
};

}  // namespace detail
}  // namespace ruk

// The 64-bit value at p, or 0 for a null pointer.
std::uint64_t LoadUInt64OrZero(const std::uint64_t* p) noexcept;

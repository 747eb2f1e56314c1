// SecretBytes: the one buffer type that holds plain data of the encryption
// path (decrypted bytes, keys) inside the connector. Every block it lets go
// of, on growth, on Wipe and on destruction, is zero-filled first with a
// wipe the compiler cannot drop; blocks come from the allocator it was given
// (the process heap when none), so a counting allocator sees each one.
// Reserve first at the exact size needed: growth past the capacity moves the
// bytes into a larger block (and wipes the old one), which costs a copy.
//
// WipeBytes is the same wipe for memory owned elsewhere (agent SDK values,
// the product's buffers).
//
// Threading: a buffer belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruk/interfaces.h"
#include "ruk/objptr.h"

namespace connector::encryption_common {

// Zero-fills size bytes at data (null or 0 does nothing); never optimised away.
void WipeBytes(void* data, std::size_t size) noexcept;

class SecretBytes {
 public:
  explicit SecretBytes(ruk::IAllocator* allocator = nullptr) noexcept : m_allocator(allocator) {}
  ~SecretBytes() { Release(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  // Makes room for exactly n bytes in all (no change when there is room);
  // std::bad_alloc when the allocator has none, the buffer then unchanged.
  void Reserve(std::size_t n);
  // Appends size bytes, growing to exactly what is needed when full.
  void Append(const std::uint8_t* data, std::size_t size);
  void PushBack(std::uint8_t byte) { Append(&byte, 1); }
  // Zero-fills the bytes held and empties the buffer (keeping the block).
  void Wipe() noexcept;

  const std::uint8_t* data() const noexcept { return m_block; }
  std::size_t size() const noexcept { return m_size; }
  std::size_t capacity() const noexcept { return m_capacity; }
  bool empty() const noexcept { return m_size == 0; }

 private:
  void Release() noexcept;

  std::uint8_t* m_block = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
  ruk::objptr_t<ruk::IAllocator> m_allocator;
};

}  // namespace connector::encryption_common

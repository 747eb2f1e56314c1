#include "connector/encryption/secret_bytes.h"

#include <windows.h>

#include <cstring>

#include "ruk/allocation.h"

namespace connector::encryption_common {

void WipeBytes(void* data, std::size_t size) noexcept {
  // SecureZeroMemory writes through a volatile pointer: a store the
  // optimiser sees as dead (the block is freed next) is still made.
  if (data != nullptr && size != 0) ::SecureZeroMemory(data, size);
}

void SecretBytes::Reserve(std::size_t n) {
  if (n <= m_capacity) return;
  auto* block = static_cast<std::uint8_t*>(ruk::detail::AllocateBlock(m_allocator.get(), n));
  const std::size_t held = m_size;
  if (held != 0) std::memcpy(block, m_block, held);
  Release();
  m_block = block;
  m_capacity = n;
  m_size = held;
}

void SecretBytes::Append(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  if (size > m_capacity - m_size) Reserve(m_size + size);
  std::memcpy(m_block + m_size, data, size);
  m_size += size;
}

void SecretBytes::Wipe() noexcept {
  WipeBytes(m_block, m_size);
  m_size = 0;
}

void SecretBytes::Release() noexcept {
  // The whole block, not only the bytes in use: a block that was bigger
  // before may hold nothing secret past the size, but wiping it all costs
  // little and keeps the rule simple.
  WipeBytes(m_block, m_capacity);
  ruk::detail::FreeBlock(m_allocator.get(), m_block);
  m_block = nullptr;
  m_size = 0;
  m_capacity = 0;
}

}  // namespace connector::encryption_common

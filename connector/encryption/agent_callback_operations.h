// The work of the encryption agent callback's three operations, for the
// callback object to call from its slots: decrypt with the remote private
// key or with the agent's local key (the plain result handed back in the
// masked transfer form, blob_masking.h), and encrypt with the remote public
// key (the plain input received in that form).
//
// Plain bytes live only in SecretBytes and in the agent SDK values that
// carry them to and from the key service; every one of those is wiped
// before it is released, on every path. Each operation is the slot's
// barrier: it returns a framework result and lets no exception out; memory
// exhaustion gives kErrOutOfMemory (after the wipes, which run as the holders
// unwind). The caller's output buffer is written only on success.
//
// The object holds borrowed pointers only (the callback's locator, for the
// barrier's traces, and its allocator, for the plain bytes; either may be
// null) and keeps nothing between calls.
//
// Threading: any thread, several calls at once.
#pragma once

#include <cstdint>

#include "connector/encryption/key_service_binder.h"
#include "ruk/interfaces.h"
#include "ruk/result.h"
#include "ruk/vector.h"

namespace connector::encryption_common {

// The byte every byte of the callback's 64-byte masking key holds.
constexpr std::uint8_t kMaskKeyByte = 0x5A;
constexpr std::size_t kMaskKeySize = 64;

class AgentCallbackOperations {
 public:
  using Bytes = ruk::vector_t<std::uint8_t>;

  AgentCallbackOperations(ruk::IServiceLocator* locator, ruk::IAllocator* allocator,
                          KeyServiceBinder& binder = KeyServiceBinder::Process()) noexcept
      : m_locator(locator), m_allocator(allocator), m_binder(binder) {}

  ruk::result_t DecryptByRemotePrivateKey(const Bytes& encrypted, Bytes& masked) noexcept;
  ruk::result_t DecryptByLocalPrivateKey(const Bytes& encrypted, Bytes& masked) noexcept;
  ruk::result_t EncryptByRemotePublicKey(const Bytes& masked, Bytes& encrypted) noexcept;

 private:
  struct DecryptTexts;
  ruk::result_t Decrypt(const DecryptTexts& texts, const Bytes& encrypted, Bytes& masked);

  ruk::IServiceLocator* m_locator;
  ruk::IAllocator* m_allocator;
  KeyServiceBinder& m_binder;
};

}  // namespace connector::encryption_common

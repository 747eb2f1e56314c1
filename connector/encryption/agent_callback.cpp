/*
 * Forwards each of the three key operations to a temporary AgentCallbackOperations built from the
 * object's locator and allocator. A fresh helper per call means that simultaneous calls share no
 * working state through it, and its buffers and results are handled entirely there; these methods
 * just pass the result code on.
 */
#include "connector/encryption/agent_callback.h"

#include "connector/encryption/agent_callback_operations.h"

namespace connector::encryption_common {

ruk::result_t AgentCallback::DecryptByRemotePrivateKey(const ruk::vector_t<uint8_t>& encrypted,
                                                       ruk::vector_t<uint8_t>& masked) {
  return AgentCallbackOperations(GetLocator(), GetAllocator()).DecryptByRemotePrivateKey(encrypted, masked);
}

ruk::result_t AgentCallback::DecryptByLocalPrivateKey(const ruk::vector_t<uint8_t>& encrypted,
                                                      ruk::vector_t<uint8_t>& masked) {
  return AgentCallbackOperations(GetLocator(), GetAllocator()).DecryptByLocalPrivateKey(encrypted, masked);
}

ruk::result_t AgentCallback::EncryptByRemotePublicKey(const ruk::vector_t<uint8_t>& masked,
                                                      ruk::vector_t<uint8_t>& encrypted) {
  return AgentCallbackOperations(GetLocator(), GetAllocator()).EncryptByRemotePublicKey(masked, encrypted);
}

}  // namespace connector::encryption_common

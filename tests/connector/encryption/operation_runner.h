// The encryption callback's three operations as one table-driven call, for
// tests that run the same case through each of them.
#pragma once

#include "connector/encryption/agent_callback_operations.h"

namespace qvr::test {

enum class CallbackOp { DecryptRemote, DecryptLocal, Encrypt };

inline ruk::result_t RunCallbackOp(CallbackOp op, connector::encryption_common::AgentCallbackOperations& operations,
                                   const ruk::vector_t<std::uint8_t>& in, ruk::vector_t<std::uint8_t>& out) {
  switch (op) {
    case CallbackOp::DecryptRemote:
      return operations.DecryptByRemotePrivateKey(in, out);
    case CallbackOp::DecryptLocal:
      return operations.DecryptByLocalPrivateKey(in, out);
    case CallbackOp::Encrypt:
      return operations.EncryptByRemotePublicKey(in, out);
  }
  return 0;
}

}  // namespace qvr::test

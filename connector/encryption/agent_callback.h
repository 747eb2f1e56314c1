// connector::encryption_common::AgentCallback: the callback through which the
// product's encryption agent facade reaches the connector. The product link
// creates it at start-up with the simple factory (global new, freed with
// delete on the last Release) and hands it to the facade while the product
// is attached. It keeps the locator, its allocator and its tracer; a locator
// without either makes the construction throw ruk::RuntimeError. It carries
// no notifier. Its three slots are the operations of
// connector/encryption/agent_callback_operations.h, with the locator's
// allocator for the plain bytes: each is a barrier and wipes every plain
// buffer before it lets it go.
//
// Threading: the reference count is interlocked; the facade's threads may
// release it and call its slots at any time, several at once.
#pragma once

#include "ruk/object.h"
#include "ruk/service_strategy.h"
#include "sdk/product/event_receiver_interfaces.h"

namespace connector::encryption_common {

class AgentCallback : public product::encryption_common::IAgentCallback,
                      public ruk::ObjectRootEx<ruk::StoreServiceStrategy> {
 public:
  using Interfaces = ruk::InterfaceList<product::encryption_common::IAgentCallback>;
  explicit AgentCallback(ruk::IServiceLocator* locator) : ObjectRootEx(locator) {}

  ruk::result_t DecryptByRemotePrivateKey(const ruk::vector_t<uint8_t>& encrypted,
                                          ruk::vector_t<uint8_t>& masked) override;
  ruk::result_t DecryptByLocalPrivateKey(const ruk::vector_t<uint8_t>& encrypted,
                                         ruk::vector_t<uint8_t>& masked) override;
  ruk::result_t EncryptByRemotePublicKey(const ruk::vector_t<uint8_t>& masked,
                                         ruk::vector_t<uint8_t>& encrypted) override;

 protected:
  ~AgentCallback() = default;
};

}  // namespace connector::encryption_common

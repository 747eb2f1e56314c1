// connector::encryption_common::AgentCallback: the callback through which the
// product's encryption agent facade reaches the connector. The product link
// creates it at start-up with the simple factory (global new, freed with
// delete on the last Release) and hands it to the facade while the product
// is attached. It keeps the locator, its allocator and its tracer; a locator
// without either makes the construction throw ruk::RuntimeError. It carries
// no notifier. Its callback operations come with the facade's declarations.
//
// Threading: the reference count is interlocked; the facade's threads may
// release it at any time.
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

 protected:
  ~AgentCallback() = default;
};

}  // namespace connector::encryption_common

// The hold on the product link that an agent-facing object takes for one
// call, and the base of the objects the root hands the link to.
//
// LinkMemberT<I, Link> adds the product link `m_pConnector` (null until
// integration starts, set and cleared by whoever owns the object) and the two
// hooks run after setting and clearing it; `Link` is the view of the link the
// object needs (the link's services for the network list, the whole link for
// the root's members, connector/entry/agent_object.h).
//
// Threads: the agent calls each object from one thread at a time, but
// different objects from different threads, also while it stops integration
// on another. Every call that uses the link holds it (RequireProductLink) for
// its whole length: the stop shuts new holds out, waits for those in flight
// and only then clears `m_pConnector`, so an object never sees the link go
// under it.
#pragma once

#include "common/agent_errors.h"
#include "connector/link_services/in_flight_calls.h"
#include "connector/link_services/product_services.h"
#include "sdk/agent/zqbase_impl.h"

namespace link_services {

// A hold on the link for one call; empty when there is no link or it is
// stopping.
InFlightCalls::Hold HoldProductLink(ProductServices* link);
// The same hold, raising 1185 when it cannot be had: for the objects the
// agent reaches the link through without being members of the root.
[[nodiscard]] InFlightCalls::Hold RequireHeldLink(ProductServices* link);

template <class I, class Link = ProductServices>
class LinkMemberT : public ZQSTD::ZQBaseImpl<I, 0> {
 public:
  Link* m_pConnector = nullptr;

  virtual void OnStartIntegration() {}
  virtual void OnStopIntegration() {}

 protected:
  ~LinkMemberT() override = default;
  // The link held until the returned hold goes; 1185 for an operation that
  // needs the product link while there is none or it is stopping.
  [[nodiscard]] InFlightCalls::Hold RequireProductLink() const {
    return RequireHeldLink(__atomic_load_n(&m_pConnector, __ATOMIC_ACQUIRE));
  }
};

}  // namespace link_services

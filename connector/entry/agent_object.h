// The base of the root object's five members and the holds on the link that
// agent-facing objects take for a call (the interface query they all answer
// is common/agent_interface_query.h).
//
// CSynchronizerBaseT<I> adds the product link `m_pConnector` (null until
// integration starts, set and cleared by the root) and the two hooks the root
// runs after setting and clearing it. CSettingsSynchronizerBaseImpl<I> adds
// the five operations of ZQCONN::SettingsSynchronizerBase that the connector
// does not serve.
//
// Threads: the members count references without locking; the agent calls
// each from one thread at a time, but different members from different
// threads, also while it stops integration on another. Every member call
// that uses the link holds it (RequireProductLink) for its whole length: the
// root's stop shuts new holds out, waits for those in flight and only then
// clears `m_pConnector`, so a member never sees the link go under it.
#pragma once

#include <initializer_list>

#include "common/agent_errors.h"
#include "common/agent_interface_query.h"
#include "connector/product_link/in_flight_calls.h"
#include "sdk/agent/zqbase_impl.h"
#include "sdk/agent/zqconn.h"

class CProductConnector;

// A hold on the link for one member call; empty when there is no link or it
// is stopping.
product_link::InFlightCalls::Hold HoldProductLink(CProductConnector* link);
// The same hold, raising 1185 when it cannot be had: for the objects the
// agent reaches the link through without being members of the root.
[[nodiscard]] product_link::InFlightCalls::Hold RequireHeldLink(CProductConnector* link);

template <class I>
class CSynchronizerBaseT : public ZQSTD::ZQBaseImpl<I, 0> {
 public:
  CProductConnector* m_pConnector = nullptr;

  virtual void OnStartIntegration() {}
  virtual void OnStopIntegration() {}

 protected:
  ~CSynchronizerBaseT() override = default;
  // The link held until the returned hold goes; 1185 for an operation that
  // needs the product link while there is none or it is stopping.
  [[nodiscard]] product_link::InFlightCalls::Hold RequireProductLink() const {
    return RequireHeldLink(__atomic_load_n(&m_pConnector, __ATOMIC_ACQUIRE));
  }
};

template <class I>
class CSettingsSynchronizerBaseImpl : public CSynchronizerBaseT<I> {
 public:
  void ReservedOperation3() override { QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED); }
  void ReservedOperation4() override { QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED); }
  void ReservedOperation5() override { QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED); }
  void ReservedOperation6() override { QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_IMPLEMENTED); }
  long ReservedOperation7() override { return 0; }

 protected:
  ~CSettingsSynchronizerBaseImpl() override = default;
};

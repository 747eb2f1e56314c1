// The base of the root object's five members (the interface query they all
// answer is common/agent_interface_query.h).
//
// CSynchronizerBaseT<I> is the link member base
// (connector/link_services/link_member.h) over the whole product link: the
// members reach all of it, and the root sets and clears `m_pConnector` around
// the integration hooks. CSettingsSynchronizerBaseImpl<I> adds the five
// operations of ZQCONN::SettingsSynchronizerBase that the connector does not
// serve.
//
// Threads: as for the link member base; the members count references
// without locking.
#pragma once

#include "common/agent_errors.h"
#include "common/agent_interface_query.h"
#include "connector/link_services/link_member.h"
#include "sdk/agent/zqbase_impl.h"
#include "sdk/agent/zqconn.h"

class CProductConnector;

using link_services::HoldProductLink;
using link_services::RequireHeldLink;

template <class I>
using CSynchronizerBaseT = link_services::LinkMemberT<I, CProductConnector>;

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

// The boundary of the network-list operations the agent calls: an agent
// error passes untouched; the product's own failures (a threat-manager step,
// a framework call) become 1195, exhausted memory 1183 and anything else
// 1182, so nothing but agent errors reaches the agent. The policy is the
// barrier header's; this names the failures that belong to the lists.
//
// Threading: no state; any thread.
#pragma once

#include <utility>

#include "common/barriers.h"
#include "common/remote_helpers.h"
#include "connector/list_sources/threat_helpers.h"

namespace network_lists {

template <class Operation>
auto ListBarrier(Operation&& operation) -> decltype(operation()) {
  return qvr::barriers::RaiseToAgentUnavailableOn<threat_api::ThreatException, remote_api::VeldaException>(
      std::forward<Operation>(operation));
}

}  // namespace network_lists

// The boundary of the network-list operations the agent calls: an agent
// error passes untouched; the product's own failures (a threat-manager step,
// a framework call) become 1195, exhausted memory 1183 and anything else
// 1182, so nothing but agent errors reaches the agent.
//
// Threading: no state; any thread.
#pragma once

#include <new>

#include "common/agent_errors.h"
#include "common/remote_helpers.h"
#include "connector/list_sources/threat_helpers.h"
#include "sdk/agent/zqerr.h"

namespace network_lists {

template <class Operation>
auto ListBarrier(Operation&& operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (ZQERR::Error*) {
    throw;
  } catch (const threat_api::ThreatException&) {
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_PRODUCT_UNAVAILABLE);
  } catch (const remote_api::VeldaException&) {
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_PRODUCT_UNAVAILABLE);
  } catch (const std::bad_alloc&) {
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_NO_MEMORY);
  } catch (...) {
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
  }
}

}  // namespace network_lists

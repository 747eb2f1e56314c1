/*
 * Takes a hold on the product link for one agent call and turns an empty hold into a raised agent
 * error.
 */
#include "connector/link_services/link_member.h"

namespace link_services {

InFlightCalls::Hold HoldProductLink(ProductServices* link) {
  return link != nullptr ? link->HoldForMemberCall() : InFlightCalls::Hold();
}

InFlightCalls::Hold RequireHeldLink(ProductServices* link) {
  auto hold = HoldProductLink(link);
  if (!hold) QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_INITIALIZED);
  return hold;
}

}  // namespace link_services

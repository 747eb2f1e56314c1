/*
 * Turns a link pointer into a hold for one member call; a null link gives an empty hold, which
 * RequireHeldLink raises as an error.
 */
#include "connector/entry/agent_object.h"

#include "connector/product_link/product_connector.h"

product_link::InFlightCalls::Hold HoldProductLink(CProductConnector* link) {
  return link != nullptr ? link->HoldForMemberCall() : product_link::InFlightCalls::Hold();
}

product_link::InFlightCalls::Hold RequireHeldLink(CProductConnector* link) {
  auto hold = HoldProductLink(link);
  if (!hold) QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_INITIALIZED);
  return hold;
}

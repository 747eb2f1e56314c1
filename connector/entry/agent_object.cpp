#include "connector/entry/agent_object.h"

#include <string.h>

#include "connector/product_link/product_connector.h"

bool InterfaceNameEquals(const char* requested, const char* name) {
  return requested != nullptr && name != nullptr && strcmp(requested, name) == 0;
}

bool QueryInterfaceByName(const char* name, void** ppObject, std::initializer_list<InterfaceEntry> entries) {
  if (ppObject == nullptr) QVR_RAISE_INVALID_ARGUMENT("ppObject");
  for (const InterfaceEntry& entry : entries) {
    if (InterfaceNameEquals(name, entry.name)) {
      entry.base->AddRef();
      *ppObject = entry.pointer;
      return true;
    }
  }
  *ppObject = nullptr;
  return false;
}

product_link::InFlightCalls::Hold HoldProductLink(CProductConnector* link) {
  return link != nullptr ? link->HoldForMemberCall() : product_link::InFlightCalls::Hold();
}

product_link::InFlightCalls::Hold RequireHeldLink(CProductConnector* link) {
  auto hold = HoldProductLink(link);
  if (!hold) QVR_RAISE_AGENT_ERROR(ZQSTDERR_NOT_INITIALIZED);
  return hold;
}

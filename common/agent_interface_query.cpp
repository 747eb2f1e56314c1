/*
 * Answers interface queries by scanning the caller's entry list in order, so the first entry with
 * a matching name wins.
 */
#include "common/agent_interface_query.h"

#include <string.h>

#include "common/agent_errors.h"

bool InterfaceNameEquals(const char* requested, const char* name) {
  return requested != nullptr && name != nullptr && strcmp(requested, name) == 0;
}

bool QueryInterfaceByName(const char* name, void** ppObject, std::initializer_list<InterfaceEntry> entries) {
  if (ppObject == nullptr) QVR_RAISE_INVALID_ARGUMENT("ppObject");
  for (const InterfaceEntry& entry : entries) {
    if (InterfaceNameEquals(name, entry.name)) {
      // Counted through base, since pointer is a void* on which AddRef cannot be called.
      entry.base->AddRef();
      *ppObject = entry.pointer;
      return true;
    }
  }
  *ppObject = nullptr;
  return false;
}

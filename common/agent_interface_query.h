// The interface query every agent-facing object answers, and the Release of
// an object the agent reaches inside another.
//
// QueryInterfaceByName implements the common rule: a null out pointer raises
// ZQSTDERR_INVALID_ARGUMENT naming "ppObject"; the name is compared byte for
// byte (case-sensitive) with each entry in order; a match hands out that
// entry's object with one reference added to it, anything else stores null
// and answers false.
//
// Threads: no state; any thread.
#pragma once

#include <initializer_list>

#include "sdk/agent/zqstd.h"

// True when the two narrow names are equal byte for byte up to and including
// the terminating NUL. A null requested name matches nothing.
bool InterfaceNameEquals(const char* requested, const char* name);

struct InterfaceEntry {
  template <class I>
  InterfaceEntry(const char* interfaceName, I* object) : name(interfaceName), pointer(object), base(object) {}
  const char* name;
  void* pointer;        // the object as the named interface
  ZQSTD::ZQBase* base;  // where the added reference goes
};

bool QueryInterfaceByName(const char* name, void** ppObject, std::initializer_list<InterfaceEntry> entries);

// The Release of an object held by value inside another: it counts only,
// since the memory is the owner's, and stops at 0 however often the agent
// releases it (handing the call on to the owner's count would let an agent
// that releases too often free the owner).
inline long ReleaseWithoutDelete(long volatile& count) {
  if (count > 0) --count;
  return count;
}

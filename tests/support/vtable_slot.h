// Calls a virtual slot of an object by its number, the way a caller built
// with another compiler reaches it: through the object's table pointer, with
// the object as `this` (thiscall on i686). Tests use it to pin slot numbers
// that other modules rely on.
#pragma once

namespace qvr::test {

template <class R, class... Args>
R CallSlot(void* object, int slot, Args... args) {
  using Fn = R(__attribute__((thiscall)) *)(void*, Args...);
  Fn* table = *static_cast<Fn**>(object);
  return table[slot](object, args...);
}

}  // namespace qvr::test

// What the testbed's component modules (service.dll, app_core_legacy.dll)
// share: the hexadecimal form of ids in their recorded calls, creation of
// their own framework objects, and the count of their live objects behind
// "rukCanUnloadModule" and their controls' LiveObjects.
//
// Threading: no state of its own; the object count is interlocked, any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ruk/object.h"
#include "ruk/result.h"

namespace qvr::testbed {

// "0x" and eight lower-case hexadecimal digits, as the recorded calls show ids.
inline std::string Hex(uint32_t value) {
  char text[16];
  _snprintf(text, sizeof text, "0x%08x", value);
  text[sizeof text - 1] = 0;
  return text;
}

// A new object of the module with its one reference, or null.
template <class Impl, class I>
I* New() {
  I* out = nullptr;
  ruk::Object<Impl, ruk::SimpleObjectFactory>::CreateInstance(&out);
  return out;
}

// The module's framework objects alive now (each module counts its own).
inline int LiveObjectCount() { return ruk::detail::ObjectModuleAutoLock::GetCount(); }

// The answer of "rukCanUnloadModule": sOk once no object of the module lives.
inline ruk::result_t CanUnloadModule() { return LiveObjectCount() == 0 ? ruk::sOk : ruk::sFalse; }

}  // namespace qvr::testbed

// Throwing helpers of object clients: create an object of the simple factory
// and get an interface from a locator, turning a failing result into
// ruk::SystemException ("Can't create instance" / "Can't get interface").
//
// Threading: as the objects and locators they call.
#pragma once

#include <utility>

#include "ruk/exception.h"
#include "ruk/interfaces.h"
#include "ruk/object.h"

namespace ruk {
namespace detail {

[[noreturn]] void ThrowCreateInstanceFailed(result_t result);
[[noreturn]] void ThrowGetInterfaceFailed(result_t result);

}  // namespace detail

// Creates Object<Impl, SimpleObjectFactory>; on failure *out is null and the
// result is thrown.
template <class Impl, class I, class... A>
void CreateInstance(I** out, A&&... args) {
  const result_t r = Object<Impl, SimpleObjectFactory>::CreateInstance(out, std::forward<A>(args)...);
  if (Failed(r)) {
    *out = nullptr;
    detail::ThrowCreateInstanceFailed(r);
  }
}

// The locator's I (service id 0), one reference for the caller. A success
// without an object is a failure too (0x80000001), so *out is never null
// when this returns.
template <class I>
void GetInterface(IServiceLocator* locator, I** out) {
  result_t r = locator->GetService(I::IID, 0, reinterpret_cast<void**>(out));
  if (Succeeded(r) && *out == nullptr) r = eNoInterface;
  if (Failed(r)) detail::ThrowGetInterfaceFailed(r);
}

}  // namespace ruk

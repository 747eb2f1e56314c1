// The creation of the product link's nine auxiliary objects: the six event
// receivers, the encryption agent callback, the device-control monitor and
// the APS objects manager.
//
// CreateAuxiliaryObject<T> is the creation function of class T: the ruk
// object creation of T's factory on the platform locator (the locator
// factory for every class but the agent callback, which is built with the
// simple factory), every exception turned into the result of
// ruk::HandleCurrentException. MakeAuxiliaryObject<T> is its wrapper: a
// non-negative result becomes 0, a negative one empties the out pointer and
// is returned.
//
// Threading: the start-up thread, under the product link's lock.
#pragma once

#include "connector/device_control/device_control_monitor.h"
#include "connector/encryption/agent_callback.h"
#include "connector/encryption/encryption_event_receivers.h"
#include "connector/list_sources/aps_objects_manager.h"
#include "connector/network_lists/app_ctrl_event_receivers.h"
#include "connector/network_lists/threat_events_receiver.h"
#include "connector/product_link/startup_seams.h"
#include "ruk/object.h"
#include "ruk/objptr.h"

template <class T>
struct AuxiliaryObjectFactory {
  using type = ruk::LocatorObjectFactory;
};
template <>
struct AuxiliaryObjectFactory<connector::encryption_common::AgentCallback> {
  using type = ruk::SimpleObjectFactory;
};

template <class T>
using AuxiliaryObject = ruk::Object<T, typename AuxiliaryObjectFactory<T>::type>;

// The interface id a class answers first.
template <class List>
struct FirstInterface;
template <class First, class... Rest>
struct FirstInterface<ruk::InterfaceList<First, Rest...>> {
  static constexpr ruk::iid_t kIid = First::IID;
};

template <class T>
ruk::result_t CreateAuxiliaryObject(ruk::IServiceLocator* locator, ruk::objptr_t<T>& out) {
  if (startup_seams::CreationHook hook = startup_seams::GetCreationHook()) {
    const ruk::result_t forced = hook(FirstInterface<typename T::Interfaces>::kIid);
    if (forced != ruk::sOk) {
      out.reset();
      return forced;
    }
  }
  if constexpr (std::is_same<typename AuxiliaryObjectFactory<T>::type, ruk::SimpleObjectFactory>::value) {
    return AuxiliaryObject<T>::CreateInstance(out.Ref(), locator);
  } else {
    return AuxiliaryObject<T>::CreateInstance(locator, out.Ref());
  }
}

template <class T>
ruk::result_t MakeAuxiliaryObject(ruk::IServiceLocator* locator, ruk::objptr_t<T>& out) {
  const ruk::result_t r = CreateAuxiliaryObject(locator, out);
  if (r >= 0) return ruk::sOk;
  out.reset();
  return r;
}

// Services B to D of the stand-in: plain objects that answer their
// interface ids and record their destruction; and the plain interface form
// that service A shares with them.
//
// Threading: any thread (reference counts are the ruk object's).
#pragma once

#include "ruk/object.h"
#include "sdk/product/platform_services.h"
#include "testbed/modules/service/service_state.h"

namespace qvr::testbed {

template <ruk::iid_t Id>
struct IPlainService : ruk::IObject {
  static constexpr ruk::iid_t IID = Id;
};

// Services B to D: plain objects answering their ids.
class ServiceB : public IPlainService<ruk::IID_ServiceB>,
                 public IPlainService<ruk::IID_ServiceB2>,
                 public IPlainService<ruk::IID_ServiceB3> {
 public:
  using Interfaces = ruk::InterfaceList<IPlainService<ruk::IID_ServiceB>, IPlainService<ruk::IID_ServiceB2>,
                                        IPlainService<ruk::IID_ServiceB3>>;
  ~ServiceB() { TheState().Record("~ServiceB"); }
};

class ServiceC : public IPlainService<ruk::IID_ServiceC> {
 public:
  using Interfaces = ruk::InterfaceList<IPlainService<ruk::IID_ServiceC>>;
  ~ServiceC() { TheState().Record("~ServiceC"); }
};

class ServiceD : public IPlainService<ruk::IID_ServiceD> {
 public:
  using Interfaces = ruk::InterfaceList<IPlainService<ruk::IID_ServiceD>>;
  ~ServiceD() { TheState().Record("~ServiceD"); }
};

}  // namespace qvr::testbed

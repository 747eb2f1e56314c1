// service.dll: the testbed's stand-in for the product's "service" component
// module. Plain tables and recorded calls; see control.h for its choices.
// This unit holds the module's exports and its class factory; each object it
// makes lives in the file named after what it stands in for.
#include <windows.h>

#include "ruk/object.h"
#include "sdk/product/component_module.h"
#include "testbed/modules/module_support.h"
#include "testbed/modules/service/control.h"
#include "testbed/modules/service/plain_services.h"
#include "testbed/modules/service/service_a.h"
#include "testbed/modules/service/service_state.h"
#include "testbed/modules/service/thread_pool.h"

namespace qvr::testbed {
namespace {

// Gives New's typed pointer back as the common base, so the switch below can store different
// classes in one variable.
template <class Impl, class I>
ruk::IObject* NewObject() {
  return New<Impl, I>();
}

// Makes one object for the class id. Service A returns its own result, since its registration can
// fail in several ways; for the others a null pointer is the one sign of failure, turned into
// eOutOfMemory after the switch.
ruk::result_t CreateObject(uint32_t clsid, ruk::IServiceLocator* locator, ruk::IObject** object) {
  switch (clsid) {
    case ruk::CLSID_ServiceA:
      return NewServiceA(locator, object);
    case ruk::CLSID_ServiceB:
      *object = NewObject<ServiceB, IPlainService<ruk::IID_ServiceB>>();
      break;
    case ruk::CLSID_ServiceC:
      *object = NewObject<ServiceC, IPlainService<ruk::IID_ServiceC>>();
      break;
    case ruk::CLSID_ServiceD:
      *object = NewObject<ServiceD, IPlainService<ruk::IID_ServiceD>>();
      break;
    case ruk::CLSID_ThreadPool:
      *object = NewThreadPool();
      break;
    default:
      return ruk::eNoInterface;
  }
  return *object ? ruk::sOk : ruk::eOutOfMemory;
}

// Bound to one class id for life; the id selects both the injected failure and the class made.
class ClassFactory : public ruk::IObjectFactory {
 public:
  using Interfaces = ruk::InterfaceList<ruk::IObjectFactory>;
  explicit ClassFactory(uint32_t clsid) : clsid_(clsid) {}

  ruk::result_t CreateInstance(ruk::IServiceLocator* locator, uint32_t iid, void** out) override {
    TheState().Record("CreateInstance " + Hex(clsid_) + " " + Hex(iid));
    *out = nullptr;
    ruk::result_t result = TheState().Injected(TheState().createFailures_, clsid_);
    if (result < 0) return result;
    ruk::IObject* object = nullptr;
    result = CreateObject(clsid_, locator, &object);
    if (result < 0) return result;
    result = object->QueryInterface(iid, out);
    // The creation reference goes whatever QueryInterface answered, so an object without the
    // requested interface does not linger.
    object->Release();
    return result;
  }

 private:
  uint32_t clsid_;
};

// Must list the same ids as CreateObject. An id missing here is refused a factory; one listed only
// here gets a factory whose CreateInstance gives eNoInterface.
bool IsKnownClass(uint32_t clsid) {
  switch (clsid) {
    case ruk::CLSID_ServiceA:
    case ruk::CLSID_ServiceB:
    case ruk::CLSID_ServiceC:
    case ruk::CLSID_ServiceD:
    case ruk::CLSID_ThreadPool:
      return true;
    default:
      return false;
  }
}

}  // namespace
}  // namespace qvr::testbed

using qvr::testbed::TheState;

extern "C" ruk::result_t rukGetObjectFactory(ruk::IServiceLocator* locator, uint32_t clsid,
                                             ruk::IObjectFactory** factory) {
  // Recording a call builds strings and can throw; the catch keeps exceptions from crossing the C
  // interface.
  try {
    TheState().Record("rukGetObjectFactory " + qvr::testbed::Hex(clsid));
    *factory = nullptr;
    // Checked before the class id, so a failure can be injected for unknown ids too.
    ruk::result_t result = TheState().Injected(TheState().getFactoryFailures_, clsid);
    if (result < 0) return result;
    if (!qvr::testbed::IsKnownClass(clsid)) return ruk::eNoInterface;
    return ruk::Object<qvr::testbed::ClassFactory, ruk::SimpleObjectFactory>::CreateInstance(factory, clsid);
  } catch (...) {
    return ruk::eOutOfMemory;
  }
}

extern "C" ruk::result_t rukCanUnloadModule() { return qvr::testbed::CanUnloadModule(); }

// The control is the module's static state: the caller does not own it and must not use it after
// the module is unloaded.
extern "C" qvr::testbed::ServiceModuleControl* GetServiceModuleControl() { return &TheState(); }

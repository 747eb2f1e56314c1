/*
 * Hands out DNS objects in two stages: the service's GetClassObject makes a factory bound to one
 * class id, and the factory's CreateInstance makes the object through NewDnsClass. Both stages log
 * themselves and can be made to fail through DnsStep before anything is created.
 */
#include "testbed/modules/service/object_factory_service.h"

#include <string>

#include "ruk/object.h"
#include "sdk/product/component_module.h"
#include "testbed/modules/module_support.h"
#include "testbed/modules/service/dns_resolvers.h"
#include "testbed/modules/service/service_state.h"

namespace qvr::testbed {
namespace {

class DnsClassFactory : public ruk::IObjectFactory {
 public:
  using Interfaces = ruk::InterfaceList<ruk::IObjectFactory>;
  explicit DnsClassFactory(uint32_t clsid) : clsid_(clsid) {}
  ruk::result_t CreateInstance(ruk::IServiceLocator*, uint32_t iid, void** out) override {
    *out = nullptr;
    // The interface id is logged but is not in the failure key, so a failure set for
    // "CreateInstance 0x89a14d89" applies whichever interface is asked for.
    ruk::result_t result =
        TheState().DnsStep("CreateInstance " + Hex(clsid_) + " " + Hex(iid), "CreateInstance " + Hex(clsid_));
    if (result < 0) return result;
    ruk::IObject* object = NewDnsClass(clsid_);
    if (!object) return ruk::eOutOfMemory;
    result = object->QueryInterface(iid, out);
    // Gives back the creation reference: after a successful query the caller's reference keeps the
    // object alive, after a failed one the object is destroyed here.
    object->Release();
    return result;
  }

 private:
  uint32_t clsid_;
};

class FactoryService : public dns::IObjectFactoryService {
 public:
  using Interfaces = ruk::InterfaceList<dns::IObjectFactoryService>;
  ruk::result_t FactoryReserved3() override { return ruk::eNotImplemented; }
  ruk::result_t FactoryReserved4() override { return ruk::eNotImplemented; }
  ruk::result_t GetClassObject(uint32_t clsid, ruk::IObject** out) override {
    if (!out) return ruk::eInvalidArgument;
    *out = nullptr;
    ruk::result_t result = TheState().DnsStep("GetClassObject " + Hex(clsid), "GetClassObject " + Hex(clsid));
    if (result < 0) return result;
    // Checked after the step, so a request for an unknown id is logged too.
    if (clsid != dns::kClsidDnsResolverCache && clsid != dns::kClsidDnsResolver) return ruk::eNoInterface;
    ruk::IObjectFactory* factory = nullptr;
    result = ruk::Object<DnsClassFactory, ruk::SimpleObjectFactory>::CreateInstance(&factory, clsid);
    *out = factory;
    return result;
  }
};

}  // namespace

dns::IObjectFactoryService* NewFactoryService() { return New<FactoryService, dns::IObjectFactoryService>(); }

}  // namespace qvr::testbed

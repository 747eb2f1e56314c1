/*
 * Creates a service whose lifetime is that of a set of registry entries. Register takes the
 * registry from the locator and repeats one course for each entry: make the object, register it
 * under its id, drop the local reference, note the success in a flag. It stops at the first
 * failure. The destructor works from those flags alone, so a registration that stopped midway is
 * undone just by releasing the service, which is what NewServiceA does.
 */
#include "testbed/modules/service/service_a.h"

#include "ruk/object.h"
#include "sdk/product/encryption_services.h"
#include "sdk/product/gnx_routes.h"
#include "sdk/product/memory_cache.h"
#include "testbed/modules/module_support.h"
#include "testbed/modules/service/environment_service.h"
#include "testbed/modules/service/memory_cache_manager.h"
#include "testbed/modules/service/object_factory_service.h"
#include "testbed/modules/service/plain_services.h"
#include "testbed/modules/service/recovery_data_serializer.h"
#include "testbed/modules/service/service_state.h"
#include "testbed/modules/service/timer_service.h"

namespace qvr::testbed {
namespace {

class ServiceA : public IPlainService<ruk::IID_ServiceA>,
                 public IPlainService<ruk::IID_ServiceA2>,
                 public IPlainService<ruk::IID_ServiceA3> {
 public:
  using Interfaces = ruk::InterfaceList<IPlainService<ruk::IID_ServiceA>, IPlainService<ruk::IID_ServiceA2>,
                                        IPlainService<ruk::IID_ServiceA3>>;

  ruk::result_t Register(ruk::IServiceLocator* locator) {
    ruk::IServiceRegistry* registry = nullptr;
    ruk::result_t result = locator
                               ? locator->GetService(ruk::IServiceRegistry::IID, 0, reinterpret_cast<void**>(&registry))
                               : ruk::eInvalidArgument;
    if (result < 0) return result;
    // Stored before anything else can fail, so the destructor releases the registry on each later
    // return.
    registry_ = registry;
    TheState().Record("ServiceA::Register " + Hex(ServiceModuleControl::kEnvironmentServiceId));
    // Read after the call is recorded, so the log shows the attempt even when a failure is
    // injected. No flag is set yet, so the destructor then unregisters nothing.
    result = TheState().Get(TheState().registerFailure_);
    if (result < 0) return result;
    environment::IEnvironment* environment = NewEnvironmentService();
    if (!environment) return ruk::eOutOfMemory;
    const ruk::iid_t iids[] = {environment::IEnvironment::IID};
    result = registry_->Register(ServiceModuleControl::kEnvironmentServiceId, iids, 1, environment);
    // The creation reference is dropped on success and failure alike, so an object the registry
    // refused is not kept alive from here.
    environment->Release();
    // A non-negative result counts as registered. The flag is set before the early return, so the
    // destructor takes back just what went in.
    registered_ = result >= 0;
    if (result < 0) return result;
    // Not among the recorded calls: the DNS classes keep a log of their own.
    dns::IObjectFactoryService* factories = NewFactoryService();
    if (!factories) return ruk::eOutOfMemory;
    const ruk::iid_t factoryIids[] = {dns::IObjectFactoryService::IID};
    result = registry_->Register(ServiceModuleControl::kObjectFactoryServiceId, factoryIids, 1, factories);
    factories->Release();
    factoriesRegistered_ = result >= 0;
    if (result < 0) return result;
    // The mode is read once and decides twice: kNotRegistered skips the block, kWithoutSettings
    // passes false to the manager, and another mode passes true.
    const ServiceModuleControl::MemoryCacheMode mode = TheState().MemoryCacheModeNow();
    if (mode != ServiceModuleControl::MemoryCacheMode::kNotRegistered) {
      memory_cache::IMemoryCacheManager* cache =
          NewMemoryCacheManager(mode != ServiceModuleControl::MemoryCacheMode::kWithoutSettings);
      if (!cache) return ruk::eOutOfMemory;
      const ruk::iid_t cacheIids[] = {memory_cache::IMemoryCacheManager::IID};
      result = registry_->Register(ServiceModuleControl::kMemoryCacheServiceId, cacheIids, 1, cache);
      cache->Release();
      cacheRegistered_ = result >= 0;
      if (result < 0) return result;
    }
    IRecoveryDataSerializer* serializer = NewRecoveryDataSerializer();
    if (!serializer) return ruk::eOutOfMemory;
    const ruk::iid_t serializerIids[] = {IRecoveryDataSerializer::IID};
    result = registry_->Register(ServiceModuleControl::kRecoveryDataSerializerServiceId, serializerIids, 1, serializer);
    serializer->Release();
    serializerRegistered_ = result >= 0;
    if (result < 0) return result;
    ruk::ITimerService* timer = NewTimerService();
    if (!timer) return ruk::eOutOfMemory;
    const ruk::iid_t timerIids[] = {ruk::ITimerService::IID};
    result = registry_->Register(ServiceModuleControl::kTimerServiceId, timerIids, 1, timer);
    timer->Release();
    timerRegistered_ = result >= 0;
    return result;
  }

  // A set flag implies a non-null registry_, as Register stores the pointer first. The environment
  // was registered first and goes last; its removal is the only one recorded here.
  ~ServiceA() {
    if (cacheRegistered_) registry_->Unregister(ServiceModuleControl::kMemoryCacheServiceId);
    if (serializerRegistered_) registry_->Unregister(ServiceModuleControl::kRecoveryDataSerializerServiceId);
    if (timerRegistered_) registry_->Unregister(ServiceModuleControl::kTimerServiceId);
    if (factoriesRegistered_) registry_->Unregister(ServiceModuleControl::kObjectFactoryServiceId);
    if (registered_) {
      TheState().Record("ServiceA::Unregister " + Hex(ServiceModuleControl::kEnvironmentServiceId));
      registry_->Unregister(ServiceModuleControl::kEnvironmentServiceId);
    }
    // Null when Register had no locator or the lookup failed.
    if (registry_) registry_->Release();
    TheState().Record("~ServiceA");
  }

 private:
  ruk::IServiceRegistry* registry_ = nullptr;
  bool registered_ = false;
  bool factoriesRegistered_ = false;
  bool cacheRegistered_ = false;
  bool serializerRegistered_ = false;
  bool timerRegistered_ = false;
};

}  // namespace

ruk::result_t NewServiceA(ruk::IServiceLocator* locator, ruk::IObject** object) {
  IPlainService<ruk::IID_ServiceA>* service = New<ServiceA, IPlainService<ruk::IID_ServiceA>>();
  if (!service) return ruk::eOutOfMemory;
  ruk::result_t result = static_cast<ServiceA*>(service)->Register(locator);
  // Releasing the only reference runs the destructor. If the serializer was refused, for example,
  // the environment, the factories and a registered cache come out again, and *object is left as
  // it was.
  if (result < 0) {
    service->Release();
    return result;
  }
  *object = service;
  return ruk::sOk;
}

}  // namespace qvr::testbed

// app_core_legacy.dll: the testbed's stand-in for the product's
// "app_core_legacy" component module. Plain tables and recorded calls; see
// control.h for its choices.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "ruk/object.h"
#include "sdk/product/component_module.h"
#include "sdk/product/platform_services.h"
#include "testbed/modules/app_core_legacy/control.h"
#include "testbed/modules/module_support.h"

namespace qvr::testbed {
namespace {

// Serves a service-manager component from memory and records what its callers do. The exported
// entry point gives a class factory, which makes a ServiceManagerFactory, whose
// CreateServiceManager makes a ServiceManager that registers a metainfo registry with the caller's
// service registry. At each stage an injected result can stop the chain, and it is looked up after
// the call has been recorded. All objects share the single State, which is also the control
// interface of the tests and guards its data with one mutex.
std::wstring Text(const ruk::string16_t& text) { return std::wstring(text.c_str(), text.size()); }

class State final : public AppCoreLegacyControl {
 public:
  // Clears injected results, mode and records but not managers_, so service ids go on rising and
  // are not reused after a reset.
  void Reset() override {
    std::lock_guard<std::mutex> lock(mutex_);
    getFactoryFailure_ = createFailure_ = createManagerFailure_ = registerFailure_ = registerMetaInfoFailure_ =
        ruk::sOk;
    mode_ = MetainfoRegistryMode::kRegistered;
    calls_.clear();
    configs_.clear();
    metaInfo_.clear();
  }
  void FailGetObjectFactory(ruk::result_t result) override { Set(getFactoryFailure_, result); }
  void FailCreateInstance(ruk::result_t result) override { Set(createFailure_, result); }
  void FailCreateServiceManager(ruk::result_t result) override {
    Set(createManagerFailure_, result);
  }
  void FailRegisterMetainfoRegistry(ruk::result_t result) override {
    Set(registerFailure_, result);
  }
  void FailRegisterMetaInfo(ruk::result_t result) override { Set(registerMetaInfoFailure_, result); }
  void SetMetainfoRegistryMode(MetainfoRegistryMode mode) override {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
  }
  MetainfoRegistryMode Mode() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
  }

  std::vector<std::string> Calls() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<ReceivedServiceManagerConfig> Configs() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return configs_;
  }
  std::vector<const void*> RegisteredMetaInfo() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return metaInfo_;
  }
  int LiveObjects() override { return LiveObjectCount(); }

  // For the module's objects.
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  // Takes the field by reference so that it is read under the lock. Passed by value, it would be
  // read before the lock is held.
  ruk::result_t Get(const ruk::result_t& field) {
    std::lock_guard<std::mutex> lock(mutex_);
    return field;
  }
  void AddConfig(const ReceivedServiceManagerConfig& config) {
    std::lock_guard<std::mutex> lock(mutex_);
    configs_.push_back(config);
  }
  // The call is recorded even when it is refused. Entries are compared by pointer, not by content:
  // registering one pointer twice gives sOk, then eAlreadyDone, with two recorded calls and one
  // entry.
  ruk::result_t AddMetaInfo(const void* metainfo) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("MetainfoRegistry::RegisterMetaInfo");
    if (registerMetaInfoFailure_ < 0) return registerMetaInfoFailure_;
    if (std::find(metaInfo_.begin(), metaInfo_.end(), metainfo) != metaInfo_.end())
      return ruk::eAlreadyDone;
    metaInfo_.push_back(metainfo);
    return ruk::sOk;
  }
  ruk::result_t RemoveMetaInfo(const void* metainfo) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("MetainfoRegistry::UnregisterMetaInfo");
    auto it = std::find(metaInfo_.begin(), metaInfo_.end(), metainfo);
    // A pointer that was never registered, or was already removed, gives eNotFound and leaves the
    // list as it is.
    if (it == metaInfo_.end()) return ruk::eNotFound;
    metaInfo_.erase(it);
    return ruk::sOk;
  }
  uint32_t NextServiceId() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The increment comes first, so the first manager gets kMetainfoServiceIdBase + 1.
    return kMetainfoServiceIdBase + ++managers_;
  }

  ruk::result_t getFactoryFailure_ = ruk::sOk;
  ruk::result_t createFailure_ = ruk::sOk;
  ruk::result_t createManagerFailure_ = ruk::sOk;
  ruk::result_t registerFailure_ = ruk::sOk;
  ruk::result_t registerMetaInfoFailure_ = ruk::sOk;
  MetainfoRegistryMode mode_ = MetainfoRegistryMode::kRegistered;

 private:
  void Set(ruk::result_t& field, ruk::result_t result) {
    std::lock_guard<std::mutex> lock(mutex_);
    field = result;
  }

  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<ReceivedServiceManagerConfig> configs_;
  std::vector<const void*> metaInfo_;
  uint32_t managers_ = 0;
};

// The one instance is created on first use, and C++ makes that initialisation thread-safe.
State& TheState() {
  static State state;
  return state;
}

// Holds no data of its own: entries go into the shared State, so they outlast the registry object
// and stay visible to the test.
class MetainfoRegistry : public metainfo::IMetainfoRegistry {
 public:
  using Interfaces = ruk::InterfaceList<metainfo::IMetainfoRegistry>;

  ruk::result_t RegisterMetaInfo(const void* metainfo) override {
    return TheState().AddMetaInfo(metainfo);
  }
  ruk::result_t UnregisterMetaInfo(const void* metainfo) override {
    return TheState().RemoveMetaInfo(metainfo);
  }
};

// A registry whose interface query answers success and gives no object.
class EmptyAnswerRegistry final : public metainfo::IMetainfoRegistry {
 public:
  // Counts its own references, since it is made with plain new and not through New. The private
  // destructor leaves Release as the way to delete it.
  long AddRef() override { return ::InterlockedIncrement(&refs_); }
  long Release() override {
    const long count = ::InterlockedDecrement(&refs_);
    if (count == 0) delete this;
    return count;
  }
  ruk::result_t QueryInterface(ruk::iid_t, void** out) override {
    *out = nullptr;
    // Success with a null pointer: a caller that looks only at the result would go on to use null.
    return ruk::sOk;
  }
  ruk::result_t RegisterMetaInfo(const void*) override { return ruk::eNotImplemented; }
  ruk::result_t UnregisterMetaInfo(const void*) override { return ruk::eNotImplemented; }

 private:
  ~EmptyAnswerRegistry() = default;
  volatile LONG refs_ = 1;
};

// Adds no methods; it gives the manager an interface id of its own to be queried by.
struct IServiceManager : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x5A3C0001;  // the stand-in's own id
};

// Keeps its metainfo registry registered while it lives.
class ServiceManager : public IServiceManager {
 public:
  using Interfaces = ruk::InterfaceList<IServiceManager>;

  ruk::result_t Register(ruk::IServiceLocator* locator) {
    // A null locator gives eInvalidArgument. On success registry_ keeps the reference until the
    // destructor, which needs it to unregister.
    ruk::result_t result = locator ? locator->GetService(ruk::IServiceRegistry::IID, 0,
                                                         reinterpret_cast<void**>(&registry_))
                                   : ruk::eInvalidArgument;
    if (result < 0) return result;
    // The id is taken before the injected failure is looked up, so a failed attempt uses one up:
    // if the first manager fails with base + 1, the next gets base + 2.
    serviceId_ = TheState().NextServiceId();
    TheState().Record("ServiceManager::Register " + Hex(serviceId_));
    result = TheState().Get(TheState().registerFailure_);
    if (result < 0) return result;
    const auto mode = TheState().Mode();
    // Reports success while registered_ stays false, so the manager exists without its registry
    // and its destructor does not unregister anything.
    if (mode == AppCoreLegacyControl::MetainfoRegistryMode::kNotRegistered) return ruk::sOk;
    metainfo::IMetainfoRegistry* registry = mode == AppCoreLegacyControl::MetainfoRegistryMode::kAnswersWithoutObject
                                                ? new EmptyAnswerRegistry()
                                                : New<MetainfoRegistry, metainfo::IMetainfoRegistry>();
    if (!registry) return ruk::eOutOfMemory;
    const ruk::iid_t iids[] = {metainfo::IMetainfoRegistry::IID};
    result = registry_->Register(serviceId_, iids, 1, registry);
    // Gives up the creation reference whether or not Register succeeded; this object does not keep
    // a pointer to the registry.
    registry->Release();
    // Results below 0 are failures. Only a successful registration may be undone by the
    // destructor.
    registered_ = result >= 0;
    return result;
  }

  // Runs for managers whose Register failed too, so each part is undone only if it was done.
  // Unregister must come before registry_ is released, as it is called through that pointer. In
  // the record, "~ServiceManager" follows any Unregister entry.
  ~ServiceManager() {
    if (registered_) {
      TheState().Record("ServiceManager::Unregister " + Hex(serviceId_));
      registry_->Unregister(serviceId_);
    }
    if (registry_) registry_->Release();
    TheState().Record("~ServiceManager");
  }

 private:
  ruk::IServiceRegistry* registry_ = nullptr;
  uint32_t serviceId_ = 0;
  bool registered_ = false;
};

class ServiceManagerFactory : public app_core::facade::IServiceManagerFactory {
 public:
  using Interfaces = ruk::InterfaceList<app_core::facade::IServiceManagerFactory>;

  ruk::result_t Reserved3() override { return ruk::eNotImplemented; }

  ruk::result_t CreateServiceManager(ruk::IServiceLocator* rootLocator,
                                     const app_core::facade::ServiceManagerConfig& config,
                                     ruk::IObject** serviceManager) override {
    TheState().Record("CreateServiceManager");
    *serviceManager = nullptr;
    // The texts are copied into strings of the record's own, so they can be read after the
    // caller's config is gone. Of the extra services only the number is kept.
    ReceivedServiceManagerConfig received;
    received.servicesPath = Text(config.servicesPath);
    received.keyValueStoragePath = Text(config.keyValueStoragePath);
    received.cachePath = Text(config.cachePath);
    received.basesPath = Text(config.basesPath);
    received.keyValueDbDirectory = Text(config.keyValueDbDirectory);
    received.settingsName = Text(config.settingsName);
    received.dataName = Text(config.dataName);
    received.extraServices = config.extraServices.size();
    // Stored before the injected failure is looked up, so a test can also inspect the config of a
    // call that failed.
    TheState().AddConfig(received);
    ruk::result_t result = TheState().Get(TheState().createManagerFailure_);
    if (result < 0) return result;
    IServiceManager* manager = New<ServiceManager, IServiceManager>();
    if (!manager) return ruk::eOutOfMemory;
    // The downcast is valid because New was asked for a ServiceManager just above. Registration is
    // a separate step, since a constructor could not return its result.
    result = static_cast<ServiceManager*>(manager)->Register(rootLocator);
    if (result < 0) {
      // Drops the creation reference of the half-registered manager; the caller's pointer stays
      // null.
      manager->Release();
      return result;
    }
    *serviceManager = manager;
    return ruk::sOk;
  }
};

class ClassFactory : public ruk::IObjectFactory {
 public:
  using Interfaces = ruk::InterfaceList<ruk::IObjectFactory>;

  ruk::result_t CreateInstance(ruk::IServiceLocator*, uint32_t iid, void** out) override {
    // The class id is a constant here because rukGetObjectFactory gives out this factory for that
    // one class only.
    TheState().Record("CreateInstance " + Hex(app_core::facade::CLSID_ServiceManagerFactory) + " " +
                      Hex(iid));
    *out = nullptr;
    ruk::result_t result = TheState().Get(TheState().createFailure_);
    if (result < 0) return result;
    auto* factory = New<ServiceManagerFactory, app_core::facade::IServiceManagerFactory>();
    if (!factory) return ruk::eOutOfMemory;
    // On success the query gives the caller its own reference, so the creation reference can be
    // released next. If the interface is not supported, that release is what disposes of the
    // factory.
    result = factory->QueryInterface(iid, out);
    factory->Release();
    return result;
  }
};

}  // namespace
}  // namespace qvr::testbed

using qvr::testbed::TheState;

extern "C" ruk::result_t rukGetObjectFactory(ruk::IServiceLocator*, uint32_t clsid,
                                             ruk::IObjectFactory** factory) {
  try {
    TheState().Record("rukGetObjectFactory " + qvr::testbed::Hex(clsid));
    *factory = nullptr;
    ruk::result_t result = TheState().Get(TheState().getFactoryFailure_);
    // An injected failure wins over the class check, so it is returned for an unknown clsid as
    // well.
    if (result < 0) return result;
    if (clsid != app_core::facade::CLSID_ServiceManagerFactory) return ruk::eNoInterface;
    return ruk::Object<qvr::testbed::ClassFactory, ruk::SimpleObjectFactory>::CreateInstance(
        factory);
  } catch (...) {
    // Recording a call allocates and may throw. No C++ exception may leave this C entry point, so
    // each one becomes eOutOfMemory.
    return ruk::eOutOfMemory;
  }
}

extern "C" ruk::result_t rukCanUnloadModule() { return qvr::testbed::CanUnloadModule(); }

extern "C" qvr::testbed::AppCoreLegacyControl* GetAppCoreLegacyControl() { return &TheState(); }

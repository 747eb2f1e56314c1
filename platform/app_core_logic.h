// The product's application infrastructure: loads the product's module
// "app_core_legacy" from the product's folder and creates the product's
// service manager on the root locator, with a configuration of folders.
//
// The holder keeps the module until its own destruction, after its service
// manager has been released. Built, initialised and destroyed on the
// integration thread under the product link's lock.
//
// Typical use:
//   AppInfrastructureHolder holder(locator);
//   ruk::result_t r = holder.Init(productFolder, 0);   // never throws
#pragma once

#include <cstdint>

#include "infrastructure/direct_service_factory.h"
#include "ruk/basic_string.h"
#include "ruk/interfaces.h"
#include "ruk/objptr.h"
#include "sdk/product/platform_services.h"

class AppInfrastructureHolder {
 public:
  // Keeps the root locator (one reference); no module, no service manager.
  explicit AppInfrastructureHolder(ruk::IServiceLocator* rootLocator);
  // Releases the service manager, frees the module, releases the locator.
  ~AppInfrastructureHolder();
  AppInfrastructureHolder(const AppInfrastructureHolder&) = delete;
  AppInfrastructureHolder& operator=(const AppInfrastructureHolder&) = delete;

  // Loads "app_core_legacy" from the folder and creates a service manager
  // configured for it; flag bit 0 adds the settings store, bit 1 the data
  // store. Returns sOk or the failing step's result (a folder that is empty
  // or not absolute gives 0x80000046 before anything is loaded); every
  // exception is caught inside.
  ruk::result_t Init(const ruk::string16_t& folder, uint32_t flags);

  // Builds the service manager's configuration from the folder and the
  // environment service of the root locator; throws on failure.
  void BuildConfig(const ruk::string16_t& folder, uint32_t flags,
                   app_core::facade::ServiceManagerConfig& config) const;

  ruk::IObject* GetServiceManager() const { return m_serviceManager.get(); }

 private:
  void InitOrThrow(const ruk::string16_t& folder, uint32_t flags);

  ruk::objptr_t<ruk::IServiceLocator> m_rootSl;
  ruk::detail::ModuleHandle m_module;
  ruk::objptr_t<ruk::IObject> m_serviceManager;
};

/*
 * Turns a product folder and flags into a service manager: Init guards InitOrThrow, which loads
 * the module, gets a factory from it, lets BuildConfig fill the configuration and asks the factory
 * for the manager. The new objects stay in locals until the last step that can fail has succeeded,
 * so a failed Init leaves an earlier module and manager in place. A manager's code lives in its
 * module, so the manager is released first.
 */
#include "platform/app_core_logic.h"

#include <exception>

#include "ruk/exception.h"
#include "ruk/handle_exception.h"
#include "ruk/object_client.h"
#include "ruk/path.h"
#include "ruk/result.h"

namespace {

constexpr const char kFile[] = "app_core_logic";

ruk::string16_t Joined(const ruk::string16_t& left, const wchar_t* right) {
  ruk::string16_t path(left);
  ruk::filesystem::PathAppend(path, right);
  return path;
}

}  // namespace

AppInfrastructureHolder::AppInfrastructureHolder(ruk::IServiceLocator* rootLocator)
    : m_rootSl(rootLocator) {}

AppInfrastructureHolder::~AppInfrastructureHolder() {
  // The order matters: releasing the manager runs code inside the module, so the module must still
  // be loaded. The locator was handed to both and goes last.
  m_serviceManager.reset();
  m_module.reset();
  m_rootSl.reset();
}

ruk::result_t AppInfrastructureHolder::Init(const ruk::string16_t& folder, uint32_t flags) {
  try {
    InitOrThrow(folder, flags);
    return ruk::sOk;
  } catch (const std::exception&) {
    // Has to run inside the handler, while the exception is still the current one.
    return ruk::HandleCurrentException(nullptr, nullptr);
  }
}

void AppInfrastructureHolder::InitOrThrow(const ruk::string16_t& folder, uint32_t flags) {
  // A folder that is empty or not absolute would load "app_core_legacy" from
  // wherever the current drive and folder point: code nobody chose.
  if (!ruk::filesystem::IsAbsolutePath(folder))
    ruk::detail::ThrowFailedResult(kFile, 44, L"ruk::filesystem::IsAbsolutePath(folder)", ruk::eInvalidArgument);

  // The new module is declared before the factory, so a failure releases the
  // factory before the module goes.
  ruk::detail::ModuleHandle module;
  ruk::objptr_t<app_core::facade::IServiceManagerFactory> factory;
  ruk::string16_t modulePath = Joined(folder, L"app_core_legacy");
  ruk::result_t result = ruk::LoadModuleAndCreateInstanceDirect(
      module, modulePath.c_str(), m_rootSl.get(), app_core::facade::CLSID_ServiceManagerFactory,
      app_core::facade::IServiceManagerFactory::IID, factory.VoidRef());
  // Only negative results count as failures, here and below; a positive one passes.
  if (result < 0)
    ruk::detail::ThrowFailedResult(
        kFile, 48,
        L"ruk::LoadModuleAndCreateInstanceDirect( module, modulePath.c_str(), "
        L"m_rootSl, app_core::facade::CLSID_ServiceManagerFactory, factory.Ref() )",
        result);

  app_core::facade::ServiceManagerConfig config;
  BuildConfig(folder, flags, config);

  ruk::objptr_t<ruk::IObject> serviceManager;
  result = factory->CreateServiceManager(m_rootSl.get(), config, serviceManager.Ref());
  if (result < 0)
    ruk::detail::ThrowFailedResult(
        kFile, 55, L"factory->CreateServiceManager(m_rootSl, config, serviceManager.Ref())",
        result);

  // The previous service manager goes before the module that made it.
  m_serviceManager.swap(serviceManager);
  serviceManager.reset();
  m_module.swap(module);
  // The factory comes from the new module, which m_module now keeps loaded. The local holds the
  // previous module, or nothing on a first Init, and is freed last.
  factory.reset();
  module.reset();
}

void AppInfrastructureHolder::BuildConfig(const ruk::string16_t& folder, uint32_t flags,
                                          app_core::facade::ServiceManagerConfig& config) const {
  ruk::objptr_t<environment::IEnvironment> env;
  ruk::GetInterface(m_rootSl.get(), env.Ref());
  config.servicesPath = Joined(folder, L"service");
  config.keyValueStoragePath = Joined(folder, L"key_value_storage");
  ruk::result_t result = env->ExpandEnvironmentVars(RUK_TEXT(cENVIRONMENT_BASES), config.basesPath);
  if (result < 0)
    ruk::detail::ThrowFailedResult(
        kFile, 93, L"env->ExpandEnvironmentVars(RUK_TEXT(cENVIRONMENT_BASES), config.basesPath)",
        result);
  // Built from the expanded bases path, so it has to follow the expansion.
  config.cachePath = Joined(config.basesPath, L"Cache");
  // Either bit needs the database directory. With flags 2, 2 & 3 is 2, so the directory and
  // dataName are set while settingsName stays as the caller passed it; flags 0 leaves all three
  // alone.
  if (flags & 3) {
    result = env->ExpandEnvironmentVars(RUK_TEXT(cENVIRONMENT_DATA), config.keyValueDbDirectory);
    if (result < 0)
      ruk::detail::ThrowFailedResult(
          kFile, 100,
          L"env->ExpandEnvironmentVars(RUK_TEXT(cENVIRONMENT_DATA), config.keyValueDbDirectory)",
          result);
    if (flags & 1) config.settingsName = ruk::string16_t(L"settings");
    if (flags & 2) config.dataName = ruk::string16_t(L"data");
  }
}

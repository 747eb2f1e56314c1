// The control interface of the testbed's "app_core_legacy" component module
// (app_core_legacy.dll), which stands in for the product's application
// infrastructure: the class factory of the service-manager factory and the
// service managers it creates.
//
// Choices of this stand-in: a service manager, when created, finds the
// service registry on the root locator it is given (ruk::IServiceRegistry,
// service id 0) and registers a metainfo registry (metainfo::IMetainfoRegistry)
// under a service id of its own (kMetainfoServiceIdBase plus a running
// number, so two managers never clash); it unregisters it when it is
// destroyed. The metainfo registry records what it is given and answers
// 0x80000067 for a second registration of the same block, 0x8000004C for an
// unregistration of an unknown one. The metainfo registry can be left out
// (the platform locator then has none) or replaced by one whose interface
// query answers success without an object.
//
// Every call is recorded in order as a line of text; every result can be
// injected. Reached through the module's one export GetAppCoreLegacyControl; any
// thread may call it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ruk/result.h"

namespace qvr::testbed {

// One configuration a service manager was created with, as plain text.
struct ReceivedServiceManagerConfig {
  std::wstring servicesPath;
  std::wstring keyValueStoragePath;
  std::wstring cachePath;
  std::wstring basesPath;
  std::wstring keyValueDbDirectory;
  std::wstring settingsName;
  std::wstring dataName;
  size_t extraServices = 0;
};

class AppCoreLegacyControl {
 public:
  static constexpr uint32_t kMetainfoServiceIdBase = 0x4AC00000;

  virtual void Reset() = 0;

  virtual void FailGetObjectFactory(ruk::result_t result) = 0;
  virtual void FailCreateInstance(ruk::result_t result) = 0;
  virtual void FailCreateServiceManager(ruk::result_t result) = 0;
  // The service manager's registration of the metainfo registry answers the result.
  virtual void FailRegisterMetainfoRegistry(ruk::result_t result) = 0;
  // The metainfo registry's RegisterMetaInfo answers the result (recorded, nothing kept).
  virtual void FailRegisterMetaInfo(ruk::result_t result) = 0;
  enum class MetainfoRegistryMode { kRegistered, kNotRegistered, kAnswersWithoutObject };
  virtual void SetMetainfoRegistryMode(MetainfoRegistryMode mode) = 0;

  // Every call, in order: "rukGetObjectFactory 0x97e38358",
  // "CreateInstance 0x97e38358 0xeedd28ee", "CreateServiceManager",
  // "ServiceManager::Register 0x4ac00001", "MetainfoRegistry::RegisterMetaInfo",
  // "MetainfoRegistry::UnregisterMetaInfo", "ServiceManager::Unregister 0x4ac00001",
  // "~ServiceManager" ...
  virtual std::vector<std::string> Calls() = 0;
  virtual std::vector<ReceivedServiceManagerConfig> Configs() = 0;
  // The metainfo blocks registered now.
  virtual std::vector<const void*> RegisteredMetaInfo() = 0;
  // Objects of the module alive now.
  virtual int LiveObjects() = 0;

 protected:
  ~AppCoreLegacyControl() = default;
};

}  // namespace qvr::testbed

extern "C" qvr::testbed::AppCoreLegacyControl* GetAppCoreLegacyControl();
using AppCoreLegacyControlFunc = qvr::testbed::AppCoreLegacyControl* (*)();

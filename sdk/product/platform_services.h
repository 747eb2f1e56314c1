// Interfaces of the product's platform services that the connector's platform
// service locator hosts, creates from the product's component modules
// ("service", "app_core_legacy") or offers itself (the system uptime), with
// their class and interface ids.
//
// Slots that no one fixes (the thread pool's slots besides 3 and 4, the
// parameter fields besides the first, second and eighth, the environment and
// metainfo arguments) are chosen here once; the testbed's modules implement
// exactly these declarations. Declarations only: which thread may call what
// is each service's own contract, stated beside it.
#pragma once

#include <cstdint>

#include "ruk/basic_string.h"
#include "ruk/interfaces.h"
#include "ruk/objptr.h"
#include "ruk/vector.h"

namespace ruk {

// Called by the thread pool on each of its threads. Not a ruk::IObject: the
// connector hands the pool one static instance.
class ITPThreadContext {
 public:
  // slot 0: the thread starts; the answer is the thread's context (may be null).
  virtual void* ThreadStart() = 0;
  // slot 1: the thread ends; the context ThreadStart gave it.
  virtual void ThreadEnd(void* context) = 0;
  // slot 2: a notice the pool may send between tasks; nothing is expected of it.
  virtual void ThreadIdle() = 0;
};

// The parameters of the thread pool, as the pool reports its defaults and
// takes them back in Init. The connector sets the first, second and eighth
// field; the names of the others are the "service" module's.
struct ThreadPoolParams {
  uint32_t minThreads;  // threads started by Init
  uint32_t maxThreads;
  uint32_t stackSize;
  uint32_t priority;
  uint32_t queueLimit;
  uint32_t flags;
  uint32_t reserved;
  uint32_t idleTimeoutMs;  // an idle thread above minThreads ends after this
};
static_assert(sizeof(ThreadPoolParams) == 32, "eight 32-bit fields");

// The product's thread pool ("service" module, class 0x1B494082).
class IThreadPool : public IObject {
 public:
  static constexpr uint32_t IID = 0x0BAD44EB;
  // slot 3: starts the pool's threads; each runs between the context's
  // ThreadStart and ThreadEnd. The pool keeps the context pointer.
  virtual result_t Init(const ThreadPoolParams* params, ITPThreadContext* context) = 0;
  // slot 4: the pool's default parameters.
  virtual result_t GetDefaultParams(ThreadPoolParams* params) = 0;
};

constexpr uint32_t CLSID_ThreadPool = 0x1B494082;

// The four further platform services of the "service" module: class id,
// the interface id it is created for, and the further ids it answers.
constexpr uint32_t CLSID_ServiceA = 0xD7F83506;
constexpr uint32_t IID_ServiceA = 0x9F0EFFD8;
constexpr uint32_t IID_ServiceA2 = 0xFE7DA4E6;
constexpr uint32_t IID_ServiceA3 = 0xA53230CB;
constexpr uint32_t CLSID_ServiceB = 0x59E90960;
constexpr uint32_t IID_ServiceB = 0x3E301F74;
constexpr uint32_t IID_ServiceB2 = 0x75D05098;
constexpr uint32_t IID_ServiceB3 = 0xA96F285B;
constexpr uint32_t CLSID_ServiceC = 0x7BBEDF0D;
constexpr uint32_t IID_ServiceC = 0x239FC1DB;
constexpr uint32_t CLSID_ServiceD = 0x79131E29;
constexpr uint32_t IID_ServiceD = 0x16FB48D6;

}  // namespace ruk

namespace system_services {

// How long the machine has run, since its last wake and since the interactive
// logon of the process's session. Any thread, concurrently.
class ISystemUptime : public ruk::IObject {
 public:
  static constexpr uint32_t IID = 0x55398936;
  // slots 3 to 5: each writes 100-nanosecond units and returns ruk::sOk.
  virtual ruk::result_t GetUptime(uint64_t* value) = 0;
  virtual ruk::result_t GetTimeSinceWake(uint64_t* value) = 0;
  virtual ruk::result_t GetTimeSinceLogon(uint64_t* value) = 0;
};

}  // namespace system_services

namespace environment {

// The product's environment variables ("%Bases%", "%Data%"), found in the
// service registry of the platform locator (service id 0).
class IEnvironment : public ruk::IObject {
 public:
  static constexpr uint32_t IID = 0x6DD4BCBB;
  // slot 3: the text with every "%Name%" it holds replaced; a negative result
  // leaves the out string untouched.
  virtual ruk::result_t ExpandEnvironmentVars(const wchar_t* text, ruk::string16_t& result) = 0;
};

}  // namespace environment

#define cENVIRONMENT_BASES "%Bases%"
#define cENVIRONMENT_DATA "%Data%"
#ifndef RUK_TEXT
#define RUK_TEXT_WIDEN(text) L##text
#define RUK_TEXT(text) RUK_TEXT_WIDEN(text)
#endif

namespace app_core::facade {

constexpr uint32_t CLSID_ServiceManagerFactory = 0x97E38358;

// The configuration of a new service manager.
struct ServiceManagerConfig {
  ruk::string16_t servicesPath;
  ruk::string16_t keyValueStoragePath;
  ruk::string16_t cachePath;
  ruk::string16_t basesPath;
  ruk::string16_t keyValueDbDirectory;
  ruk::string16_t settingsName;
  ruk::string16_t dataName;
  ruk::vector_t<ruk::string16_t> extraServices;
};

// The factory of the product's service manager ("app_core_legacy" module).
class IServiceManagerFactory : public ruk::IObject {
 public:
  static constexpr uint32_t IID = 0xEEDD28EE;
  // slot 3: not used by the connector.
  virtual ruk::result_t Reserved3() = 0;
  // slot 4: a new service manager working on the root locator.
  virtual ruk::result_t CreateServiceManager(ruk::IServiceLocator* rootLocator,
                                             const ServiceManagerConfig& config,
                                             ruk::IObject** serviceManager) = 0;
};

}  // namespace app_core::facade

namespace metainfo {

// The metainfo registry of the platform locator (service registry, service id
// 0 lookups). The metainfo is an opaque block owned by the caller, which
// keeps it alive until it unregisters it.
class IMetainfoRegistry : public ruk::IObject {
 public:
  static constexpr uint32_t IID = 0x0ECFFEE2;
  // slot 3 and slot 4.
  virtual ruk::result_t RegisterMetaInfo(const void* metainfo) = 0;
  virtual ruk::result_t UnregisterMetaInfo(const void* metainfo) = 0;
};

}  // namespace metainfo

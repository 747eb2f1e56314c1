// The control interface of the testbed's "service" component module
// (service.dll), which stands in for the product's platform services: the
// class factories of services A to D and of the thread pool, and the
// environment service, which service A registers in the platform locator's
// service registry while it lives.
//
// Choices of this stand-in: service A, when created, finds the service
// registry on its locator (ruk::IServiceRegistry, service id 0) and registers
// the environment (environment::IEnvironment) as service kEnvironmentServiceId;
// it unregisters it and lets the registry go when it is destroyed. The
// environment knows "%Bases%" and "%Data%" (values below, changeable). The pool
// starts minThreads threads in Init; each calls the context's ThreadStart and,
// when the pool is destroyed, ThreadEnd with what ThreadStart gave it.
//
// Every call is recorded in order as a line of text; every result can be
// injected. Reached through the module's one export GetServiceModuleControl; any
// thread may call it (a lock guards the state).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/clock.h"
#include "ruk/result.h"
#include "sdk/product/memory_cache.h"
#include "sdk/product/platform_services.h"

namespace qvr::testbed {

class ServiceModuleControl {
 public:
  static constexpr uint32_t kEnvironmentServiceId = 0x5E000001;
  static constexpr const wchar_t* kDefaultBases = L"C:\\ProgramData\\Product\\Bases";
  static constexpr const wchar_t* kDefaultData = L"C:\\ProgramData\\Product\\Data";

  // Back to the defaults: no injections, empty records, default variables.
  virtual void Reset() = 0;
  // The clock the pool's threads wait on (null: the real one).
  virtual void SetClock(qvr::Clock* clock) = 0;

  // rukGetObjectFactory for the class answers the result (no factory).
  virtual void FailGetObjectFactory(uint32_t clsid, ruk::result_t result) = 0;
  // The class factory's creation slot for the class answers the result.
  virtual void FailCreateInstance(uint32_t clsid, ruk::result_t result) = 0;
  // Service A's registration of the environment answers the result (A is not created).
  virtual void FailRegisterEnvironment(ruk::result_t result) = 0;
  // The pool's slots.
  virtual void FailPoolInit(ruk::result_t result) = 0;
  virtual void SetPoolDefaults(const ruk::ThreadPoolParams& params) = 0;
  // The environment: the value of the variable written "%name%" (the name
  // is given without the percent signs), or a failure for one whole text.
  virtual void SetVariable(const wchar_t* name, const wchar_t* value) = 0;
  virtual void FailExpand(const wchar_t* text, ruk::result_t result) = 0;

  // Every call, in order: "rukGetObjectFactory 0x1b494082",
  // "CreateInstance 0x1b494082 0x0bad44eb", "ThreadPool::GetDefaultParams",
  // "ThreadPool::Init", "ThreadPool::ThreadStart", "ThreadPool::ThreadEnd",
  // "Environment::ExpandEnvironmentVars %Bases%", "ServiceA::Register 0x5e000001",
  // "ServiceA::Unregister 0x5e000001", "~ThreadPool", "~ServiceA" ...
  virtual std::vector<std::string> Calls() = 0;
  // Objects of the module alive now (factories, services, pool, environment).
  virtual int LiveObjects() = 0;
  // Pool threads that have started and not yet ended.
  virtual int RunningPoolThreads() = 0;
  // The parameters the last Init received, and the context values
  // ThreadStart answered, one per started thread.
  virtual ruk::ThreadPoolParams LastInitParams() = 0;
  virtual std::vector<void*> ThreadContexts() = 0;

  // The DNS classes made through the object-factory service (service id
  // kObjectFactoryServiceId for dns::IObjectFactoryService, registered by
  // service A beside the environment): the addresses the cached resolver
  // answers for a host (none set: an empty list), a failure of one host's
  // resolve, and failures of the steps "GetClassObject <clsid>",
  // "DnsResolverCache::Construct", "DnsResolver::Construct",
  // "DnsResolverCache::CreateCachedResolver", "QueryInterface <iid>".
  static constexpr uint32_t kObjectFactoryServiceId = 0x5E000002;
  virtual void SetDnsAnswer(const std::wstring& host, const std::vector<std::string>& addresses) = 0;
  virtual void FailResolve(const std::wstring& host, ruk::result_t result) = 0;
  virtual void FailDnsStep(const std::string& step, ruk::result_t result) = 0;
  // The DNS calls in order, apart from Calls(): "GetClassObject 0x89a14d89",
  // "CreateInstance 0x89a14d89 0x4bc2df50", "DnsResolverCache::Construct 0 0 0 0 0 0",
  // "DnsResolver::Construct 5000", "DnsResolverCache::CreateCachedResolver",
  // "CachedDnsResolver::Resolve <host> 1 0".
  virtual std::vector<std::string> DnsCalls() = 0;

  // The local framework's memory-cache manager (memory_cache::IMemoryCacheManager),
  // registered by service A beside the environment as service
  // kMemoryCacheServiceId unless left out; its settings face
  // (IMemoryCacheManagerSettings, by its QueryInterface) can be missing.
  // Its read fills only the first two words (flags, cache size) of the
  // caller's record; its write keeps the whole record. Reset: registered,
  // with settings {0, kDefaultMemoryCacheSize, 0x11111111, 0x22222222}.
  // Steps that can fail: "MemoryCacheSettings::Get", "MemoryCacheSettings::Set"
  // (each recorded in Calls() under its name; a failed write is still listed
  // among the writes).
  static constexpr uint32_t kMemoryCacheServiceId = 0x5E000003;
  static constexpr uint32_t kDefaultMemoryCacheSize = 0x01000000;
  enum class MemoryCacheMode { kRegistered, kWithoutSettings, kNotRegistered };
  virtual void SetMemoryCacheMode(MemoryCacheMode mode) = 0;
  virtual void SetMemoryCacheSettings(const memory_cache::MemoryCacheSettings& settings) = 0;
  virtual void FailMemoryCacheStep(const std::string& step, ruk::result_t result) = 0;
  virtual std::vector<memory_cache::MemoryCacheSettings> MemoryCacheWrites() = 0;
  // The recovery-data serializer (IRecoveryDataSerializer,
  // sdk/product/encryption_services.h), registered by service A under
  // kRecoveryDataSerializerServiceId. Its form, per record in list order:
  // "[" additional data "|" key "|" device name (narrowed) "|" device type
  // "]", appended to the caller's bytes (from the allocator of the caller's
  // vector). FailSerialize makes it answer the result and append nothing.
  static constexpr uint32_t kRecoveryDataSerializerServiceId = 0x5E000004;
  virtual void FailSerialize(ruk::result_t result) = 0;
  // The calls of the serializer so far.
  virtual int SerializeCalls() = 0;
  // The framework timer service (ruk::ITimerService, sdk/product/device_control.h),
  // registered by service A under kTimerServiceId beside the environment.
  // Each Start runs the runnable on a thread of its own, once per period of
  // the module's clock (SetClock), until Cancel; Reset cancels every timer.
  // Cancel waits for a callback that is running unless told otherwise, and
  // never when it is called from inside that callback; a thread not waited
  // for is joined by the next Reset, and no thread lets the module unload
  // before it has ended. Calls are recorded as "Timer::Start <period>" and
  // "Timer::Cancel".
  static constexpr uint32_t kTimerServiceId = 0x5E000005;
  virtual void FailTimerStart(ruk::result_t result) = 0;
  virtual void FailTimerCancel(ruk::result_t result) = 0;
  virtual void SetTimerCancelWaits(bool waits) = 0;
  // Runnables started and not cancelled, and callbacks that have returned.
  virtual int ActiveTimers() = 0;
  virtual int TimerTicks() = 0;
  // Cancelled timers whose thread was not waited for and still runs.
  virtual int RunningCancelledTimers() = 0;

 protected:
  ~ServiceModuleControl() = default;
};

}  // namespace qvr::testbed

// The module's one control export.
extern "C" qvr::testbed::ServiceModuleControl* GetServiceModuleControl();
using ServiceModuleControlFunc = qvr::testbed::ServiceModuleControl* (*)();

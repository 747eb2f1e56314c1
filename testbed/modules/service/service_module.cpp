// service.dll: the testbed's stand-in for the product's "service" component
// module. Plain tables and recorded calls; see control.h for its choices.
#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/owner.h"
#include "ruk/basic_string.h"
#include "ruk/object.h"
#include "sdk/product/component_module.h"
#include "sdk/product/encryption_services.h"
#include "sdk/product/device_control.h"
#include "sdk/product/gnx_routes.h"
#include "sdk/product/memory_cache.h"
#include "sdk/product/platform_services.h"
#include "testbed/modules/module_support.h"
#include "testbed/modules/service/control.h"

namespace qvr::testbed {
namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

const ruk::ThreadPoolParams kPoolDefaults = {2, 8, 0x10000, 0, 1000, 0, 0, 30000};

class State final : public ServiceModuleControl {
 public:
  State() { ResetLocked(); }

  void Reset() override;
  void SetClock(qvr::Clock* clock) override { qvr::SetClock(clock); }

  void FailGetObjectFactory(uint32_t clsid, ruk::result_t result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    getFactoryFailures_[clsid] = result;
  }
  void FailCreateInstance(uint32_t clsid, ruk::result_t result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    createFailures_[clsid] = result;
  }
  void FailRegisterEnvironment(ruk::result_t result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    registerFailure_ = result;
  }
  void FailPoolInit(ruk::result_t result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    poolInitFailure_ = result;
  }
  void SetPoolDefaults(const ruk::ThreadPoolParams& params) override {
    std::lock_guard<std::mutex> lock(mutex_);
    poolDefaults_ = params;
  }
  void SetVariable(const wchar_t* name, const wchar_t* value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    variables_[name] = value;
  }
  void FailExpand(const wchar_t* text, ruk::result_t result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    expandFailures_[text] = result;
  }

  std::vector<std::string> Calls() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  int LiveObjects() override { return LiveObjectCount(); }
  int RunningPoolThreads() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return runningThreads_;
  }
  ruk::ThreadPoolParams LastInitParams() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastInitParams_;
  }
  std::vector<void*> ThreadContexts() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return threadContexts_;
  }
  void SetDnsAnswer(const std::wstring& host, const std::vector<std::string>& addresses) override {
    std::lock_guard<std::mutex> lock(mutex_);
    dnsAnswers_[host] = addresses;
  }
  void FailResolve(const std::wstring& host, ruk::result_t result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    resolveFailures_[host] = result;
  }
  void FailDnsStep(const std::string& step, ruk::result_t result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    dnsStepFailures_[step] = result;
  }
  std::vector<std::string> DnsCalls() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return dnsCalls_;
  }
  void SetMemoryCacheMode(MemoryCacheMode mode) override {
    std::lock_guard<std::mutex> lock(mutex_);
    memoryCacheMode_ = mode;
  }
  void SetMemoryCacheSettings(const memory_cache::MemoryCacheSettings& settings) override {
    std::lock_guard<std::mutex> lock(mutex_);
    memoryCacheSettings_ = settings;
  }
  void FailMemoryCacheStep(const std::string& step, ruk::result_t result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    memoryCacheFailures_[step] = result;
  }
  std::vector<memory_cache::MemoryCacheSettings> MemoryCacheWrites() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return memoryCacheWrites_;
  }
  // The manager's read: the first two words of the settings held.
  ruk::result_t ReadMemoryCacheSettings(memory_cache::MemoryCacheSettings& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("MemoryCacheSettings::Get");
    auto failure = memoryCacheFailures_.find("MemoryCacheSettings::Get");
    if (failure != memoryCacheFailures_.end()) return failure->second;
    out.flags = memoryCacheSettings_.flags;
    out.cacheSize = memoryCacheSettings_.cacheSize;
    return ruk::sOk;
  }
  ruk::result_t WriteMemoryCacheSettings(const memory_cache::MemoryCacheSettings& in) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("MemoryCacheSettings::Set");
    memoryCacheWrites_.push_back(in);
    auto failure = memoryCacheFailures_.find("MemoryCacheSettings::Set");
    if (failure != memoryCacheFailures_.end()) return failure->second;
    memoryCacheSettings_ = in;
    return ruk::sOk;
  }
  MemoryCacheMode MemoryCacheModeNow() {
    std::lock_guard<std::mutex> lock(mutex_);
    return memoryCacheMode_;
  }
  // The step's injected result, after recording the call.
  ruk::result_t DnsStep(const std::string& call, const std::string& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    dnsCalls_.push_back(call);
    auto it = dnsStepFailures_.find(step);
    return it == dnsStepFailures_.end() ? ruk::sOk : it->second;
  }
  ruk::result_t Resolve(const std::wstring& host, std::vector<std::string>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    dnsCalls_.push_back("CachedDnsResolver::Resolve " + Narrow(host) + " 1 0");
    auto failure = resolveFailures_.find(host);
    if (failure != resolveFailures_.end()) return failure->second;
    auto it = dnsAnswers_.find(host);
    if (it != dnsAnswers_.end()) out = it->second;
    return ruk::sOk;
  }

  void FailSerialize(ruk::result_t result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    serializeFailure_ = result;
  }
  int SerializeCalls() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return serializeCalls_;
  }
  ruk::result_t SerializeStep() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++serializeCalls_;
    return serializeFailure_;
  }
  void FailTimerStart(ruk::result_t result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    timerStartFailure_ = result;
  }
  void FailTimerCancel(ruk::result_t result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    timerCancelFailure_ = result;
  }
  void SetTimerCancelWaits(bool waits) override { timerCancelWaits_ = waits; }
  int ActiveTimers() override;
  int RunningCancelledTimers() override;
  int TimerTicks() override { return timerTicks_.load(); }

  // For the module's objects.
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  template <class Map, class Key>
  ruk::result_t Injected(const Map& map, const Key& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map.find(key);
    return it == map.end() ? ruk::sOk : it->second;
  }
  std::map<uint32_t, ruk::result_t> getFactoryFailures_, createFailures_;
  std::map<std::wstring, ruk::result_t> expandFailures_;
  ruk::result_t registerFailure_ = ruk::sOk;
  ruk::result_t poolInitFailure_ = ruk::sOk;
  ruk::result_t timerStartFailure_ = ruk::sOk;
  ruk::result_t timerCancelFailure_ = ruk::sOk;
  std::atomic<bool> timerCancelWaits_{true};
  std::atomic<int> timerTicks_{0};
  ruk::result_t Get(const ruk::result_t& field) {
    std::lock_guard<std::mutex> lock(mutex_);
    return field;
  }

  ruk::ThreadPoolParams PoolDefaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    return poolDefaults_;
  }
  void PoolInitialised(const ruk::ThreadPoolParams& params) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastInitParams_ = params;
  }
  void ThreadStarted(void* context) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("ThreadPool::ThreadStart");
    threadContexts_.push_back(context);
    ++runningThreads_;
  }
  void ThreadEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("ThreadPool::ThreadEnd");
    --runningThreads_;
  }
  bool Lookup(const std::wstring& name, std::wstring& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = variables_.find(name);
    if (it == variables_.end()) return false;
    value = it->second;
    return true;
  }

 private:
  void ResetLocked() {
    getFactoryFailures_.clear();
    createFailures_.clear();
    expandFailures_.clear();
    registerFailure_ = ruk::sOk;
    poolInitFailure_ = ruk::sOk;
    timerStartFailure_ = ruk::sOk;
    timerCancelFailure_ = ruk::sOk;
    timerCancelWaits_ = true;
    timerTicks_ = 0;
    poolDefaults_ = kPoolDefaults;
    lastInitParams_ = {};
    variables_.clear();
    variables_[L"Bases"] = kDefaultBases;
    variables_[L"Data"] = kDefaultData;
    calls_.clear();
    threadContexts_.clear();
    dnsAnswers_.clear();
    resolveFailures_.clear();
    dnsStepFailures_.clear();
    dnsCalls_.clear();
    memoryCacheMode_ = MemoryCacheMode::kRegistered;
    memoryCacheSettings_ = {0, kDefaultMemoryCacheSize, 0x11111111u, 0x22222222u};
    memoryCacheFailures_.clear();
    memoryCacheWrites_.clear();
    serializeFailure_ = ruk::sOk;
    serializeCalls_ = 0;
  }

  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::wstring, std::wstring> variables_;
  ruk::ThreadPoolParams poolDefaults_ = kPoolDefaults;
  ruk::ThreadPoolParams lastInitParams_ = {};
  std::vector<void*> threadContexts_;
  int runningThreads_ = 0;
  std::map<std::wstring, std::vector<std::string>> dnsAnswers_;
  std::map<std::wstring, ruk::result_t> resolveFailures_;
  std::map<std::string, ruk::result_t> dnsStepFailures_;
  std::vector<std::string> dnsCalls_;
  MemoryCacheMode memoryCacheMode_ = MemoryCacheMode::kRegistered;
  memory_cache::MemoryCacheSettings memoryCacheSettings_;
  std::map<std::string, ruk::result_t> memoryCacheFailures_;
  std::vector<memory_cache::MemoryCacheSettings> memoryCacheWrites_;
  ruk::result_t serializeFailure_ = ruk::sOk;
  int serializeCalls_ = 0;
};

State& TheState() {
  static State state;
  return state;
}

// The environment: "%Name%" replaced by the variable's value; an unknown
// variable stays as written.
class Environment : public environment::IEnvironment {
 public:
  using Interfaces = ruk::InterfaceList<environment::IEnvironment>;

  ruk::result_t ExpandEnvironmentVars(const wchar_t* text, ruk::string16_t& result) override {
    std::wstring input = text ? text : L"";
    TheState().Record("Environment::ExpandEnvironmentVars " + Narrow(input));
    ruk::result_t failure = TheState().Injected(TheState().expandFailures_, input);
    if (failure < 0) return failure;
    std::wstring output;
    for (size_t i = 0; i < input.size();) {
      size_t end = input[i] == L'%' ? input.find(L'%', i + 1) : std::wstring::npos;
      std::wstring value;
      if (end != std::wstring::npos && TheState().Lookup(input.substr(i + 1, end - i - 1), value)) {
        output += value;
        i = end + 1;
      } else {
        output += input[i++];
      }
    }
    result.assign(output.c_str(), static_cast<ruk::string16_t::size_type>(output.size()));
    return ruk::sOk;
  }
};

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

// The DNS classes: the plain resolver, the cache and the cached resolver the
// cache makes around the plain one. They answer from the control's tables.
class DnsResolver : public dns::IDnsResolver, public dns::IDnsResolverConstructor {
 public:
  using Interfaces = ruk::InterfaceList<dns::IDnsResolver, dns::IDnsResolverConstructor>;
  ruk::result_t Construct(uint32_t value) override {
    return TheState().DnsStep("DnsResolver::Construct " + std::to_string(value), "DnsResolver::Construct");
  }
};

class CachedDnsResolver : public dns::ICachedDnsResolver {
 public:
  using Interfaces = ruk::InterfaceList<dns::ICachedDnsResolver>;
  ~CachedDnsResolver() {
    if (plain_) plain_->Release();
  }
  void Hold(dns::IDnsResolver* plain) {
    plain_ = plain;
    plain_->AddRef();
  }
  ruk::result_t Resolve(const ruk::string16_t& host, const dns::ResolveParams& params,
                        ruk::vector_t<ruk::string8_t>& out) override {
    (void)params;
    std::vector<std::string> addresses;
    const ruk::result_t result = TheState().Resolve(std::wstring(host.c_str(), host.size()), addresses);
    if (result < 0) return result;
    for (const std::string& a : addresses) out.push_back(ruk::string8_t(a.c_str()));
    return result;
  }

 private:
  dns::IDnsResolver* plain_ = nullptr;
};

class DnsResolverCache : public dns::IDnsResolverCache, public dns::IDnsResolverCacheConstructor {
 public:
  using Interfaces = ruk::InterfaceList<dns::IDnsResolverCache, dns::IDnsResolverCacheConstructor>;
  ruk::result_t Construct(const uint32_t (&values)[6]) override {
    std::string call = "DnsResolverCache::Construct";
    for (uint32_t v : values) call += " " + std::to_string(v);
    return TheState().DnsStep(call, "DnsResolverCache::Construct");
  }
  ruk::result_t CreateCachedResolver(dns::IDnsResolver* resolver, dns::ICachedDnsResolver** out) override {
    ruk::result_t result =
        TheState().DnsStep("DnsResolverCache::CreateCachedResolver", "DnsResolverCache::CreateCachedResolver");
    if (result < 0) return result;
    if (!resolver || !out) return ruk::eInvalidArgument;
    dns::ICachedDnsResolver* cached = New<CachedDnsResolver, dns::ICachedDnsResolver>();
    if (!cached) return ruk::eOutOfMemory;
    static_cast<CachedDnsResolver*>(cached)->Hold(resolver);
    *out = cached;
    return ruk::sOk;
  }
};

class DnsClassFactory : public ruk::IObjectFactory {
 public:
  using Interfaces = ruk::InterfaceList<ruk::IObjectFactory>;
  explicit DnsClassFactory(uint32_t clsid) : clsid_(clsid) {}
  ruk::result_t CreateInstance(ruk::IServiceLocator*, uint32_t iid, void** out) override {
    *out = nullptr;
    ruk::result_t result =
        TheState().DnsStep("CreateInstance " + Hex(clsid_) + " " + Hex(iid), "CreateInstance " + Hex(clsid_));
    if (result < 0) return result;
    ruk::IObject* object = clsid_ == dns::kClsidDnsResolverCache
                               ? static_cast<ruk::IObject*>(New<DnsResolverCache, dns::IDnsResolverCache>())
                               : static_cast<ruk::IObject*>(New<DnsResolver, dns::IDnsResolver>());
    if (!object) return ruk::eOutOfMemory;
    result = object->QueryInterface(iid, out);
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
    if (clsid != dns::kClsidDnsResolverCache && clsid != dns::kClsidDnsResolver) return ruk::eNoInterface;
    ruk::IObjectFactory* factory = nullptr;
    result = ruk::Object<DnsClassFactory, ruk::SimpleObjectFactory>::CreateInstance(&factory, clsid);
    *out = factory;
    return result;
  }
};

dns::IObjectFactoryService* NewFactoryService() { return New<FactoryService, dns::IObjectFactoryService>(); }

// The memory-cache manager, with its settings face or (kWithoutSettings)
// without one.
class MemoryCacheManagerOnly : public memory_cache::IMemoryCacheManager {
 public:
  using Interfaces = ruk::InterfaceList<memory_cache::IMemoryCacheManager>;
};

class MemoryCacheManager : public memory_cache::IMemoryCacheManager,
                           public memory_cache::IMemoryCacheManagerSettings {
 public:
  using Interfaces =
      ruk::InterfaceList<memory_cache::IMemoryCacheManager, memory_cache::IMemoryCacheManagerSettings>;
  ruk::result_t SetSettings(const memory_cache::MemoryCacheSettings& settings) override {
    return TheState().WriteMemoryCacheSettings(settings);
  }
  ruk::result_t GetSettings(memory_cache::MemoryCacheSettings& settings) override {
    return TheState().ReadMemoryCacheSettings(settings);
  }
};

// The recovery-data serializer (control.h gives its form).
class RecoveryDataSerializer : public IRecoveryDataSerializer {
 public:
  using Interfaces = ruk::InterfaceList<IRecoveryDataSerializer>;

  ruk::result_t Reserved3() override { return ruk::eNotImplemented; }
  ruk::result_t Reserved4() override { return ruk::eNotImplemented; }
  ruk::result_t Serialize(const ruk::vector_t<data_protection::facade::FdeRecoveryData>& data,
                          ruk::vector_t<uint8_t>& bytes) override {
    const ruk::result_t injected = TheState().SerializeStep();
    if (injected < 0) return injected;
    try {
      for (const auto& record : data) {
        Put(bytes, "[");
        bytes.append(record.additionalData.begin(), record.additionalData.end());
        Put(bytes, "|");
        bytes.append(record.key.begin(), record.key.end());
        Put(bytes, "|");
        for (uint32_t i = 0; i < record.deviceName.size(); ++i)
          bytes.push_back(static_cast<uint8_t>(record.deviceName.c_str()[i]));
        Put(bytes, "|");
        bytes.push_back(static_cast<uint8_t>('0' + record.deviceType % 10));
        Put(bytes, "]");
      }
    } catch (...) {
      return ruk::eOutOfMemory;
    }
    return ruk::sOk;
  }

 private:
  static void Put(ruk::vector_t<uint8_t>& bytes, const char* text) {
    for (; *text != 0; ++text) bytes.push_back(static_cast<uint8_t>(*text));
  }
};

// The timers: one thread per started runnable, waiting on the module's
// clock for each period or the cancel. Each thread holds a load of the module
// that it gives back with its very last instruction, so no unload can take
// the module's code from under a thread that still runs; a timer whose
// thread was not waited for (cancelled from its own callback, or with
// SetTimerCancelWaits(false)) stays among the ending ones until
// CancelAllTimers joins it.
struct Timer {
  ruk::IRunnable* runnable = nullptr;  // one reference, released when the loop ends
  uint32_t period = 0;
  HMODULE module = nullptr;  // the thread's load, given back as it exits
  qvr::UniqueHandle cancel;
  qvr::UniqueThread thread;  // joined before the timer goes
  DWORD threadId = 0;
  std::atomic<bool> ended{false};  // the loop has returned
};

std::mutex& TimersMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
// Started and not cancelled. Never destroyed: a thread that gives back the
// module's last load runs its unload, which must not join that very thread.
std::vector<std::shared_ptr<Timer>>& Timers() {
  static auto* timers = new std::vector<std::shared_ptr<Timer>>;
  return *timers;
}
// Cancelled, their threads not yet joined.
std::vector<std::shared_ptr<Timer>>& EndingTimers() {
  static auto* timers = new std::vector<std::shared_ptr<Timer>>;
  return *timers;
}

// The thread's own work, with every object of it gone before the thread
// gives back its load.
void TimerLoop(Timer& timer) {
  try {
    while (qvr::GetClock().WaitForObject(timer.cancel.get(), timer.period) == WAIT_TIMEOUT) {
      timer.runnable->Run();
      ++TheState().timerTicks_;
    }
  } catch (...) {
  }
  timer.runnable->Release();
  timer.ended = true;
}

DWORD WINAPI TimerThread(void* parameter) {
  auto* timer = static_cast<Timer*>(parameter);
  const HMODULE module = timer->module;
  TimerLoop(*timer);
  ::FreeLibraryAndExitThread(module, 0);
}

// Ends a timer taken out of the table: joins its thread unless told not to
// or called from that very thread, which cannot join itself.
void EndTimer(const std::shared_ptr<Timer>& timer, bool wait) {
  ::SetEvent(timer->cancel.get());
  if (wait && timer->threadId != ::GetCurrentThreadId()) {
    timer->thread.reset();
    return;
  }
  std::lock_guard<std::mutex> lock(TimersMutex());
  EndingTimers().push_back(timer);
}

void CancelAllTimers() {
  std::vector<std::shared_ptr<Timer>> all;
  {
    std::lock_guard<std::mutex> lock(TimersMutex());
    all.swap(Timers());
    auto& ending = EndingTimers();
    all.insert(all.end(), ending.begin(), ending.end());
    ending.clear();
  }
  for (const auto& timer : all) {
    ::SetEvent(timer->cancel.get());
    if (timer->threadId == ::GetCurrentThreadId()) {
      std::lock_guard<std::mutex> lock(TimersMutex());
      EndingTimers().push_back(timer);
    } else {
      timer->thread.reset();
    }
  }
}

class TimerService : public ruk::ITimerService {
 public:
  using Interfaces = ruk::InterfaceList<ruk::ITimerService>;
  ruk::result_t TimerReserved3() override { return ruk::eNotImplemented; }
  ruk::result_t TimerReserved4() override { return ruk::eNotImplemented; }
  ruk::result_t TimerReserved6() override { return ruk::eNotImplemented; }
  ruk::result_t Start(ruk::IRunnable* runnable, uint32_t periodMs) override {
    TheState().Record("Timer::Start " + std::to_string(periodMs));
    const ruk::result_t failure = TheState().Get(TheState().timerStartFailure_);
    if (failure < 0) return failure;
    if (runnable == nullptr) return ruk::eInvalidArgument;
    auto timer = std::make_shared<Timer>();
    timer->runnable = runnable;
    timer->period = periodMs;
    timer->cancel.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!timer->cancel) return ruk::eOutOfMemory;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&TimerThread),
                              &timer->module))
      return ruk::eUnexpected;
    runnable->AddRef();
    std::lock_guard<std::mutex> lock(TimersMutex());
    timer->thread.reset(::CreateThread(nullptr, 0, &TimerThread, timer.get(), 0, &timer->threadId));
    if (!timer->thread) {
      runnable->Release();
      ::FreeLibrary(timer->module);
      return ruk::eOutOfMemory;
    }
    Timers().push_back(timer);
    return ruk::sOk;
  }
  ruk::result_t Cancel(ruk::IRunnable* runnable) override {
    TheState().Record("Timer::Cancel");
    const ruk::result_t failure = TheState().Get(TheState().timerCancelFailure_);
    if (failure < 0) return failure;
    std::vector<std::shared_ptr<Timer>> ended;
    {
      std::lock_guard<std::mutex> lock(TimersMutex());
      auto& timers = Timers();
      for (auto it = timers.begin(); it != timers.end();) {
        if ((*it)->runnable == runnable) {
          ended.push_back(*it);
          it = timers.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& timer : ended) EndTimer(timer, TheState().timerCancelWaits_.load());
    return ended.empty() ? ruk::eNotFound : ruk::sOk;
  }
};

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
    registry_ = registry;
    TheState().Record("ServiceA::Register " + Hex(ServiceModuleControl::kEnvironmentServiceId));
    result = TheState().Get(TheState().registerFailure_);
    if (result < 0) return result;
    environment::IEnvironment* environment = New<Environment, environment::IEnvironment>();
    if (!environment) return ruk::eOutOfMemory;
    const ruk::iid_t iids[] = {environment::IEnvironment::IID};
    result = registry_->Register(ServiceModuleControl::kEnvironmentServiceId, iids, 1, environment);
    environment->Release();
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
    const ServiceModuleControl::MemoryCacheMode mode = TheState().MemoryCacheModeNow();
    if (mode != ServiceModuleControl::MemoryCacheMode::kNotRegistered) {
      memory_cache::IMemoryCacheManager* cache =
          mode == ServiceModuleControl::MemoryCacheMode::kWithoutSettings
              ? New<MemoryCacheManagerOnly, memory_cache::IMemoryCacheManager>()
              : New<MemoryCacheManager, memory_cache::IMemoryCacheManager>();
      if (!cache) return ruk::eOutOfMemory;
      const ruk::iid_t cacheIids[] = {memory_cache::IMemoryCacheManager::IID};
      result = registry_->Register(ServiceModuleControl::kMemoryCacheServiceId, cacheIids, 1, cache);
      cache->Release();
      cacheRegistered_ = result >= 0;
      if (result < 0) return result;
    }
    IRecoveryDataSerializer* serializer = New<RecoveryDataSerializer, IRecoveryDataSerializer>();
    if (!serializer) return ruk::eOutOfMemory;
    const ruk::iid_t serializerIids[] = {IRecoveryDataSerializer::IID};
    result = registry_->Register(ServiceModuleControl::kRecoveryDataSerializerServiceId, serializerIids, 1, serializer);
    serializer->Release();
    serializerRegistered_ = result >= 0;
    if (result < 0) return result;
    ruk::ITimerService* timer = New<TimerService, ruk::ITimerService>();
    if (!timer) return ruk::eOutOfMemory;
    const ruk::iid_t timerIids[] = {ruk::ITimerService::IID};
    result = registry_->Register(ServiceModuleControl::kTimerServiceId, timerIids, 1, timer);
    timer->Release();
    timerRegistered_ = result >= 0;
    return result;
  }

  ~ServiceA() {
    if (cacheRegistered_) registry_->Unregister(ServiceModuleControl::kMemoryCacheServiceId);
    if (serializerRegistered_) registry_->Unregister(ServiceModuleControl::kRecoveryDataSerializerServiceId);
    if (timerRegistered_) registry_->Unregister(ServiceModuleControl::kTimerServiceId);
    if (factoriesRegistered_) registry_->Unregister(ServiceModuleControl::kObjectFactoryServiceId);
    if (registered_) {
      TheState().Record("ServiceA::Unregister " + Hex(ServiceModuleControl::kEnvironmentServiceId));
      registry_->Unregister(ServiceModuleControl::kEnvironmentServiceId);
    }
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

void State::Reset() {
  // Before the state's lock: a running callback may record a call.
  CancelAllTimers();
  std::lock_guard<std::mutex> lock(mutex_);
  ResetLocked();
}

int State::ActiveTimers() {
  std::lock_guard<std::mutex> lock(TimersMutex());
  return static_cast<int>(Timers().size());
}

int State::RunningCancelledTimers() {
  std::lock_guard<std::mutex> lock(TimersMutex());
  int running = 0;
  for (const auto& timer : EndingTimers()) running += timer->ended ? 0 : 1;
  return running;
}

namespace {

class ThreadPool : public ruk::IThreadPool {
 public:
  using Interfaces = ruk::InterfaceList<ruk::IThreadPool>;

  ThreadPool() : stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  ~ThreadPool() {
    stopping_ = true;
    ::SetEvent(stop_.get());
    // Joined on the real clock: the threads end in real time.
    threads_.clear();
    stop_.reset();
    TheState().Record("~ThreadPool");
  }

  ruk::result_t Init(const ruk::ThreadPoolParams* params, ruk::ITPThreadContext* context) override {
    TheState().Record("ThreadPool::Init");
    if (params) TheState().PoolInitialised(*params);
    ruk::result_t failure = TheState().Get(TheState().poolInitFailure_);
    if (failure < 0) return failure;
    if (!params || !context) return ruk::eInvalidArgument;
    context_ = context;
    for (uint32_t i = 0; i < params->minThreads; ++i) {
      qvr::UniqueThread thread(::CreateThread(nullptr, 0, &ThreadPool::ThreadProc, this, 0, nullptr));
      if (!thread) return ruk::eOutOfMemory;
      threads_.push_back(std::move(thread));
    }
    return ruk::sOk;
  }

  ruk::result_t GetDefaultParams(ruk::ThreadPoolParams* params) override {
    TheState().Record("ThreadPool::GetDefaultParams");
    *params = TheState().PoolDefaults();
    return ruk::sOk;
  }

 private:
  static DWORD WINAPI ThreadProc(void* parameter) {
    try {
      auto* pool = static_cast<ThreadPool*>(parameter);
      void* context = pool->context_->ThreadStart();
      TheState().ThreadStarted(context);
      while (!pool->stopping_) qvr::GetClock().WaitForObject(pool->stop_.get(), INFINITE);
      pool->context_->ThreadEnd(context);
      TheState().ThreadEnded();
    } catch (...) {
      return 1;
    }
    return 0;
  }

  qvr::UniqueHandle stop_;
  std::atomic<bool> stopping_{false};
  ruk::ITPThreadContext* context_ = nullptr;
  std::vector<qvr::UniqueThread> threads_;
};

template <class Impl, class I>
ruk::IObject* NewObject() {
  return New<Impl, I>();
}

ruk::result_t CreateObject(uint32_t clsid, ruk::IServiceLocator* locator, ruk::IObject** object) {
  switch (clsid) {
    case ruk::CLSID_ServiceA: {
      IPlainService<ruk::IID_ServiceA>* service = New<ServiceA, IPlainService<ruk::IID_ServiceA>>();
      if (!service) return ruk::eOutOfMemory;
      ruk::result_t result = static_cast<ServiceA*>(service)->Register(locator);
      if (result < 0) {
        service->Release();
        return result;
      }
      *object = service;
      return ruk::sOk;
    }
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
      *object = NewObject<ThreadPool, ruk::IThreadPool>();
      break;
    default:
      return ruk::eNoInterface;
  }
  return *object ? ruk::sOk : ruk::eOutOfMemory;
}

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
    object->Release();
    return result;
  }

 private:
  uint32_t clsid_;
};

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
  try {
    TheState().Record("rukGetObjectFactory " + qvr::testbed::Hex(clsid));
    *factory = nullptr;
    ruk::result_t result = TheState().Injected(TheState().getFactoryFailures_, clsid);
    if (result < 0) return result;
    if (!qvr::testbed::IsKnownClass(clsid)) return ruk::eNoInterface;
    return ruk::Object<qvr::testbed::ClassFactory, ruk::SimpleObjectFactory>::CreateInstance(factory, clsid);
  } catch (...) {
    return ruk::eOutOfMemory;
  }
}

extern "C" ruk::result_t rukCanUnloadModule() { return qvr::testbed::CanUnloadModule(); }

extern "C" qvr::testbed::ServiceModuleControl* GetServiceModuleControl() { return &TheState(); }

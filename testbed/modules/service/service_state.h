// The recorded state of the "service" stand-in behind its control
// (control.h): the injected results, the recorded calls and the tables the
// module's objects answer from. One instance per module (TheState()).
//
// Threading: any thread; a lock guards the tables, the timer counters are
// atomic. No call out of the module is made under the lock.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "common/lock.h"
#include "sdk/product/memory_cache.h"
#include "sdk/product/platform_services.h"
#include "testbed/modules/module_support.h"
#include "testbed/modules/service/control.h"

namespace qvr::testbed {

// Converts character by character with no code page, so ASCII text comes through unchanged.
inline std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// What GetDefaultParams answers until SetPoolDefaults replaces it; a reset brings these values
// back.
constexpr ruk::ThreadPoolParams kPoolDefaults = {2, 8, 0x10000, 0, 1000, 0, 0, 30000};

// Two sides meet here: the overrides let a test inject results and read back what happened, and
// the other methods let the module's objects look up those results and record their calls. Each
// method that takes lock_ does its whole work under one hold and calls no other method that takes
// it; keep it so when adding one.
class State final : public ServiceModuleControl {
 public:
  // No lock is needed, as no other thread can reach the object while it is being constructed.
  State() { ResetLocked(); }

  void Reset() override;
  void SetClock(qvr::Clock* clock) override { qvr::SetClock(clock); }

  // The result stays in force for each later call with this class id until it is replaced or
  // reset. Storing sOk switches the failure off, since callers act only on negative results.
  void FailGetObjectFactory(uint32_t clsid, ruk::result_t result) override {
    qvr::LockGuard guard(lock_);
    getFactoryFailures_[clsid] = result;
  }
  void FailCreateInstance(uint32_t clsid, ruk::result_t result) override {
    qvr::LockGuard guard(lock_);
    createFailures_[clsid] = result;
  }
  void FailRegisterEnvironment(ruk::result_t result) override {
    qvr::LockGuard guard(lock_);
    registerFailure_ = result;
  }
  void FailPoolInit(ruk::result_t result) override {
    qvr::LockGuard guard(lock_);
    poolInitFailure_ = result;
  }
  void SetPoolDefaults(const ruk::ThreadPoolParams& params) override {
    qvr::LockGuard guard(lock_);
    poolDefaults_ = params;
  }
  // Both pointers must be non-null and zero-terminated, as strings are built from them. Setting a
  // name again replaces its value.
  void SetVariable(const wchar_t* name, const wchar_t* value) override {
    qvr::LockGuard guard(lock_);
    variables_[name] = value;
  }
  void FailExpand(const wchar_t* text, ruk::result_t result) override {
    qvr::LockGuard guard(lock_);
    expandFailures_[text] = result;
  }

  // Returns a copy, so a test can walk it while other threads go on recording.
  std::vector<std::string> Calls() override {
    qvr::LockGuard guard(lock_);
    return calls_;
  }
  int LiveObjects() override { return LiveObjectCount(); }
  int RunningPoolThreads() override {
    qvr::LockGuard guard(lock_);
    return runningThreads_;
  }
  ruk::ThreadPoolParams LastInitParams() override {
    qvr::LockGuard guard(lock_);
    return lastInitParams_;
  }
  std::vector<void*> ThreadContexts() override {
    qvr::LockGuard guard(lock_);
    return threadContexts_;
  }
  void SetDnsAnswer(const std::wstring& host, const std::vector<std::string>& addresses) override {
    qvr::LockGuard guard(lock_);
    dnsAnswers_[host] = addresses;
  }
  void FailResolve(const std::wstring& host, ruk::result_t result) override {
    qvr::LockGuard guard(lock_);
    resolveFailures_[host] = result;
  }
  // The step must match, character for character, the string passed to DnsStep; another name is
  // stored but has no effect.
  void FailDnsStep(const std::string& step, ruk::result_t result) override {
    qvr::LockGuard guard(lock_);
    dnsStepFailures_[step] = result;
  }
  std::vector<std::string> DnsCalls() override {
    qvr::LockGuard guard(lock_);
    return dnsCalls_;
  }
  void SetMemoryCacheMode(MemoryCacheMode mode) override {
    qvr::LockGuard guard(lock_);
    memoryCacheMode_ = mode;
  }
  void SetMemoryCacheSettings(const memory_cache::MemoryCacheSettings& settings) override {
    qvr::LockGuard guard(lock_);
    memoryCacheSettings_ = settings;
  }
  // Only "MemoryCacheSettings::Get" and "MemoryCacheSettings::Set" are looked up in this table.
  void FailMemoryCacheStep(const std::string& step, ruk::result_t result) override {
    qvr::LockGuard guard(lock_);
    memoryCacheFailures_[step] = result;
  }
  std::vector<memory_cache::MemoryCacheSettings> MemoryCacheWrites() override {
    qvr::LockGuard guard(lock_);
    return memoryCacheWrites_;
  }
  // The manager's read: the first two words of the settings held.
  ruk::result_t ReadMemoryCacheSettings(memory_cache::MemoryCacheSettings& out) {
    qvr::LockGuard guard(lock_);
    calls_.push_back("MemoryCacheSettings::Get");
    auto failure = memoryCacheFailures_.find("MemoryCacheSettings::Get");
    // An injected failure leaves out untouched, though the call is already recorded.
    if (failure != memoryCacheFailures_.end()) return failure->second;
    out.flags = memoryCacheSettings_.flags;
    out.cacheSize = memoryCacheSettings_.cacheSize;
    return ruk::sOk;
  }
  // The write is logged before the failure check. With an injected failure, MemoryCacheWrites
  // therefore shows the attempt while the next read still gives the earlier settings.
  ruk::result_t WriteMemoryCacheSettings(const memory_cache::MemoryCacheSettings& in) {
    qvr::LockGuard guard(lock_);
    calls_.push_back("MemoryCacheSettings::Set");
    memoryCacheWrites_.push_back(in);
    auto failure = memoryCacheFailures_.find("MemoryCacheSettings::Set");
    if (failure != memoryCacheFailures_.end()) return failure->second;
    memoryCacheSettings_ = in;
    return ruk::sOk;
  }
  MemoryCacheMode MemoryCacheModeNow() {
    qvr::LockGuard guard(lock_);
    return memoryCacheMode_;
  }
  // The step's injected result, after recording the call.
  ruk::result_t DnsStep(const std::string& call, const std::string& step) {
    qvr::LockGuard guard(lock_);
    dnsCalls_.push_back(call);
    // The two strings differ in use: call is the text that goes in the log, step is the key of the
    // injected result.
    auto it = dnsStepFailures_.find(step);
    return it == dnsStepFailures_.end() ? ruk::sOk : it->second;
  }
  // An injected failure wins over a stored answer. A host with neither gives sOk and leaves out as
  // the caller passed it, so a caller that wants "no addresses" must pass an empty vector.
  ruk::result_t Resolve(const std::wstring& host, std::vector<std::string>& out) {
    qvr::LockGuard guard(lock_);
    dnsCalls_.push_back("CachedDnsResolver::Resolve " + Narrow(host) + " 1 0");
    auto failure = resolveFailures_.find(host);
    if (failure != resolveFailures_.end()) return failure->second;
    auto it = dnsAnswers_.find(host);
    if (it != dnsAnswers_.end()) out = it->second;
    return ruk::sOk;
  }

  void FailSerialize(ruk::result_t result) override {
    qvr::LockGuard guard(lock_);
    serializeFailure_ = result;
  }
  int SerializeCalls() override {
    qvr::LockGuard guard(lock_);
    return serializeCalls_;
  }
  // Counts the call even when it is about to fail, so SerializeCalls gives attempts, not
  // successes.
  ruk::result_t SerializeStep() {
    qvr::LockGuard guard(lock_);
    ++serializeCalls_;
    return serializeFailure_;
  }
  void FailTimerStart(ruk::result_t result) override {
    qvr::LockGuard guard(lock_);
    timerStartFailure_ = result;
  }
  void FailTimerCancel(ruk::result_t result) override {
    qvr::LockGuard guard(lock_);
    timerCancelFailure_ = result;
  }
  // Needs no lock, as the flag is atomic. The timer service's Cancel reads it for each timer it
  // ends.
  void SetTimerCancelWaits(bool waits) override { timerCancelWaits_ = waits; }
  int ActiveTimers() override;
  int RunningCancelledTimers() override;
  int TimerTicks() override { return timerTicks_.load(); }

  // For the module's objects.
  void Record(const std::string& call) {
    qvr::LockGuard guard(lock_);
    calls_.push_back(call);
  }
  // The map must be one of this object's own: callers pass it by reference without holding the
  // lock, and it is first read here, under lock_. A key that is not found means sOk.
  template <class Map, class Key>
  ruk::result_t Injected(const Map& map, const Key& key) {
    qvr::LockGuard guard(lock_);
    auto it = map.find(key);
    return it == map.end() ? ruk::sOk : it->second;
  }
  // Public so that the module's objects can name them as arguments to Injected and Get; reading
  // them directly would bypass the lock.
  std::map<uint32_t, ruk::result_t> getFactoryFailures_, createFailures_;
  std::map<std::wstring, ruk::result_t> expandFailures_;
  ruk::result_t registerFailure_ = ruk::sOk;
  ruk::result_t poolInitFailure_ = ruk::sOk;
  ruk::result_t timerStartFailure_ = ruk::sOk;
  ruk::result_t timerCancelFailure_ = ruk::sOk;
  // These two are atomic because the timer code uses them directly, without lock_.
  std::atomic<bool> timerCancelWaits_{true};
  std::atomic<int> timerTicks_{0};
  // The parameter must stay a reference. Passed by value, the field would be copied before the
  // lock is taken.
  ruk::result_t Get(const ruk::result_t& field) {
    qvr::LockGuard guard(lock_);
    return field;
  }

  ruk::ThreadPoolParams PoolDefaults() {
    qvr::LockGuard guard(lock_);
    return poolDefaults_;
  }
  // The pool calls this before it checks for an injected failure, so LastInitParams also shows the
  // parameters of an Init that failed.
  void PoolInitialised(const ruk::ThreadPoolParams& params) {
    qvr::LockGuard guard(lock_);
    lastInitParams_ = params;
  }
  // All three updates share one hold of the lock, so a test that sees the thread counted also
  // finds its context and its call.
  void ThreadStarted(void* context) {
    qvr::LockGuard guard(lock_);
    calls_.push_back("ThreadPool::ThreadStart");
    threadContexts_.push_back(context);
    ++runningThreads_;
  }
  void ThreadEnded() {
    qvr::LockGuard guard(lock_);
    calls_.push_back("ThreadPool::ThreadEnd");
    --runningThreads_;
  }
  // When the name is unknown, value is left untouched.
  bool Lookup(const std::wstring& name, std::wstring& value) {
    qvr::LockGuard guard(lock_);
    auto it = variables_.find(name);
    if (it == variables_.end()) return false;
    value = it->second;
    return true;
  }

 private:
  // The caller holds lock_ or, as in the constructor, has the object to itself. runningThreads_ is
  // left out on purpose: live pool threads still report their end, so zeroing a count of 2 would
  // later bring it to -2.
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
    // These two names exist without a test setting them, and a changed value lasts until the next
    // reset.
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

  qvr::Lock lock_;
  std::vector<std::string> calls_;
  std::map<std::wstring, std::wstring> variables_;
  ruk::ThreadPoolParams poolDefaults_ = kPoolDefaults;
  ruk::ThreadPoolParams lastInitParams_ = {};
  std::vector<void*> threadContexts_;
  // Goes up in ThreadStarted and down in ThreadEnded, and is not reset.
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

// The module's one state.
State& TheState();

}  // namespace qvr::testbed

/*
 * Stands in for the agent's side of the notifier interface and keeps a copy of what the connector
 * reports, so that tests and the demo can look at it afterwards. Each reporting method packs its
 * arguments into a NotifierCall and passes it to Record, which stores it, wakes WaitFor, runs the
 * call hook and finally throws an error if one was set for that slot. QueryInterface also hands
 * out two helper objects, for the agent's version and its profile, when these answers are switched
 * on. One mutex guards the calls and switches, a second one the hooks, and hooks run with neither
 * held.
 */
#include "testbed/agent/recording_notifier.h"

#include <windows.h>

#include <chrono>
#include <cstring>

namespace qvr::testbed::agent {

namespace {

// The position in this table is the slot number that the methods below put into NotifierCall::slot
// and that ThrowFromSlot takes, for example 8 for PublishEvent. The order must stay in step with
// those numbers.
const char* kSlotNames[] = {"AddRef",
                            "Release",
                            "QueryInterface",
                            "SettingsChange",
                            "TasksSettingsChange",
                            "TaskStateChange",
                            "TaskCompletionChange",
                            "ApplicationStateChange",
                            "PublishEvent",
                            "ApplicationPropertiesChange",
                            "RtpStateChange"};

// Compares exactly, letter case included; a null name matches nothing.
bool NameIs(const char* name, const char* expected) { return name != nullptr && std::strcmp(name, expected) == 0; }

// The clone keeps the content readable after the connector has released its own Params. Copies of
// a NotifierCall share the one clone, and the last of them releases it through the deleter.
std::shared_ptr<ZQPAR::Params> CloneOrNull(ZQPAR::Params* params) {
  if (params == nullptr) return nullptr;
  ZQPAR::Params* clone = nullptr;
  params->Clone(&clone);
  return std::shared_ptr<ZQPAR::Params>(clone, [](ZQPAR::Params* p) {
    if (p != nullptr) p->Release();
  });
}

void KeepTime(NotifierCall& call, const ZQCONN::TimePair* time) {
  if (time == nullptr) return;
  call.hasTime = true;
  call.time = *time;
}

// The flag keeps a null text apart from an empty one, which would look the same in call.text.
void KeepText(NotifierCall& call, const wchar_t* text) {
  call.textWasNull = text == nullptr;
  if (text != nullptr) call.text = text;
}

}  // namespace

// The agent's version, answered for "ZQCONN::NodarVersionInfo".
class RecordingNotifier::VersionInfo final : public ZQCONN::NodarVersionInfo {
 public:
  long AddRef() override { return ::InterlockedIncrement(&m_refCount); }
  // Reaching zero deletes nothing: the RecordingNotifier owns this object and deletes it in its
  // destructor.
  long Release() override { return ::InterlockedDecrement(&m_refCount); }
  bool QueryInterface(const char* name, void** ppObject) override {
    if (ppObject == nullptr)
      ZQERR_throwError("ZQSTD", ZQSTDERR_INVALID_ARGUMENT, __FILE__, __LINE__, nullptr, "ppObject");
    if (NameIs(name, "ZQSTD::ZQBaseQI") || NameIs(name, "ZQCONN::NodarVersionInfo")) {
      AddRef();
      *ppObject = static_cast<ZQCONN::NodarVersionInfo*>(this);
      return true;
    }
    *ppObject = nullptr;
    return false;
  }
  uint64_t GetVersion() override {
    // Atomic because ThrowFromVersionInfo sets it without a lock, possibly while the connector is
    // calling on another thread.
    const long code = throwCode.load();
    if (code != 0) ZQERR_throwError("ZQSTD", code, __FILE__, __LINE__, nullptr);
    return version;
  }

  uint64_t version = 0;
  std::atomic<long> throwCode{0};
  // Starts at 1 for the owner; VersionInfoReferences subtracts that one again.
  long volatile m_refCount = 1;
};

// The agent's profile values, answered for "ZQCONN::ProfileInfo".
class RecordingNotifier::ProfileInfoImpl final : public ZQCONN::ProfileInfo {
 public:
  ~ProfileInfoImpl() {
    if (profile != nullptr) profile->Release();
  }
  long AddRef() override { return ::InterlockedIncrement(&m_refCount); }
  long Release() override { return ::InterlockedDecrement(&m_refCount); }
  bool QueryInterface(const char* name, void** ppObject) override {
    if (ppObject == nullptr)
      ZQERR_throwError("ZQSTD", ZQSTDERR_INVALID_ARGUMENT, __FILE__, __LINE__, nullptr, "ppObject");
    if (NameIs(name, "ZQSTD::ZQBaseQI") || NameIs(name, "ZQCONN::ProfileInfo")) {
      AddRef();
      *ppObject = static_cast<ZQCONN::ProfileInfo*>(this);
      return true;
    }
    *ppObject = nullptr;
    return false;
  }
  void GetProfileInfo(ZQPAR::Params** out) override {
    if (out == nullptr) ZQERR_throwError("ZQSTD", ZQSTDERR_INVALID_ARGUMENT, __FILE__, __LINE__, nullptr, "ppParams");
    const long code = throwCode.load();
    if (code != 0) ZQERR_throwError("ZQSTD", code, __FILE__, __LINE__, nullptr);
    // The caller gets a Params of its own in both cases: a clone of the set profile, or an empty
    // one when none is set, never null for lack of a profile.
    if (profile != nullptr) {
      profile->Clone(out);
    } else {
      ZQPAR_CreateParams(out);
    }
  }

  ZQPAR::Params* profile = nullptr;
  std::atomic<long> throwCode{0};
  long volatile m_refCount = 1;
};

RecordingNotifier::RecordingNotifier() : m_versionInfo(new VersionInfo()), m_profileInfo(new ProfileInfoImpl()) {}

// The helpers are deleted whatever their reference counts say, so the connector must have given up
// its interfaces before this runs.
RecordingNotifier::~RecordingNotifier() {
  Clear();
  delete m_profileInfo;
  delete m_versionInfo;
}

long RecordingNotifier::AddRef() { return ::InterlockedIncrement(&m_refCount); }
// Only counts and never deletes, so the notifier can be a local variable; References lets a test
// compare the count before and after.
long RecordingNotifier::Release() { return ::InterlockedDecrement(&m_refCount); }
long RecordingNotifier::References() { return m_refCount; }

// The throw comes last on purpose: a call set to fail is still recorded, still wakes the waiters
// and still reaches the hook. call.slot must be a valid index of kSlotNames.
void RecordingNotifier::Record(NotifierCall call) {
  long code = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    call.operation = kSlotNames[call.slot];
    auto it = m_throws.find(call.slot);
    if (it != m_throws.end()) code = it->second;
    if (m_countingLate) ++m_lateCalls;
    m_calls.push_back(call);
  }
  m_changed.notify_all();
  std::function<void(const NotifierCall&)> hook;
  {
    // The hook is copied under the lock and run outside it, so it may itself call Calls or OnCall
    // without blocking on a mutex held here.
    std::lock_guard<std::mutex> lock(m_publishHookLock);
    hook = m_callHook;
  }
  if (hook) hook(call);
  // kNullError stands for a thrown Error pointer that is null, which a handler for ZQERR::Error*
  // must cope with.
  if (code == kNullError) throw static_cast<ZQERR::Error*>(nullptr);
  if (code != 0) ZQERR_throwError("ZQSTD", code, __FILE__, __LINE__, nullptr);
}

bool RecordingNotifier::QueryInterface(const char* name, void** ppObject) {
  NotifierCall call;
  call.slot = 2;
  if (name != nullptr) call.interfaceName = name;
  // Recorded before the arguments are checked, so queries with a null ppObject or an unknown name
  // show up too, and an error set for slot 2 is thrown first.
  Record(std::move(call));
  if (ppObject == nullptr)
    ZQERR_throwError("ZQSTD", ZQSTDERR_INVALID_ARGUMENT, __FILE__, __LINE__, nullptr, "ppObject");
  bool answerVersion, answerProfile;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    answerVersion = m_answerVersion;
    answerProfile = m_answerProfile;
  }
  if (NameIs(name, "ZQSTD::ZQBaseQI") || NameIs(name, "ZQCONN::Notifier")) {
    AddRef();
    *ppObject = static_cast<ZQCONN::Notifier*>(this);
    return true;
  }
  if (answerVersion && NameIs(name, "ZQCONN::NodarVersionInfo")) {
    m_versionInfo->AddRef();
    *ppObject = static_cast<ZQCONN::NodarVersionInfo*>(m_versionInfo);
    return true;
  }
  if (answerProfile && NameIs(name, "ZQCONN::ProfileInfo")) {
    m_profileInfo->AddRef();
    *ppObject = static_cast<ZQCONN::ProfileInfo*>(m_profileInfo);
    return true;
  }
  *ppObject = nullptr;
  return false;
}

void RecordingNotifier::SettingsChange(const wchar_t** names, int count) {
  NotifierCall call;
  call.slot = 3;
  call.count = count;
  // A null entry becomes an empty string, so positions still match what was sent. With a null
  // array the list stays empty while count keeps the number given.
  for (int i = 0; names != nullptr && i < count; ++i) call.names.push_back(names[i] != nullptr ? names[i] : L"");
  Record(std::move(call));
}

void RecordingNotifier::TasksSettingsChange(const wchar_t** names, int count) {
  NotifierCall call;
  call.slot = 4;
  call.count = count;
  for (int i = 0; names != nullptr && i < count; ++i) call.names.push_back(names[i] != nullptr ? names[i] : L"");
  Record(std::move(call));
}

void RecordingNotifier::TaskStateChange(const wchar_t* taskId, int taskState, ZQPAR::Params* results,
                                        const ZQCONN::TimePair* time) {
  NotifierCall call;
  call.slot = 5;
  KeepText(call, taskId);
  call.value1 = taskState;
  call.params = CloneOrNull(results);
  KeepTime(call, time);
  Record(std::move(call));
}

void RecordingNotifier::TaskCompletionChange(const wchar_t* taskId, int percent, const ZQCONN::TimePair* time) {
  NotifierCall call;
  call.slot = 6;
  KeepText(call, taskId);
  call.value1 = percent;
  KeepTime(call, time);
  Record(std::move(call));
}

void RecordingNotifier::ApplicationStateChange(int appState, int reserved, const ZQCONN::TimePair* time) {
  NotifierCall call;
  call.slot = 7;
  call.value1 = appState;
  call.value2 = reserved;
  KeepTime(call, time);
  Record(std::move(call));
}

void RecordingNotifier::PublishEvent(const wchar_t* eventType, ZQPAR::Params* event, const ZQCONN::TimePair* time) {
  NotifierCall call;
  call.slot = 8;
  KeepText(call, eventType);
  call.params = CloneOrNull(event);
  KeepTime(call, time);
  // If Record throws, the publish hook below is not reached; otherwise it runs after the call
  // hook.
  Record(std::move(call));
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(m_publishHookLock);
    hook = m_publishHook;
  }
  if (hook) hook();
}

// Replaces the earlier hook, and an empty function turns it off. A call that has already copied
// the old hook can still run it once afterwards.
void RecordingNotifier::OnPublish(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(m_publishHookLock);
  m_publishHook = std::move(hook);
}

void RecordingNotifier::OnCall(std::function<void(const NotifierCall&)> hook) {
  std::lock_guard<std::mutex> lock(m_publishHookLock);
  m_callHook = std::move(hook);
}

// Turning the counting off or on again leaves the number reached so far as it is.
void RecordingNotifier::CountLateCalls(bool on) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_countingLate = on;
}

size_t RecordingNotifier::LateCalls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lateCalls;
}

void RecordingNotifier::ApplicationPropertiesChange(const ZQCONN::TimePair* time) {
  NotifierCall call;
  call.slot = 9;
  KeepTime(call, time);
  Record(std::move(call));
}

void RecordingNotifier::RtpStateChange(int rtpState, int error) {
  NotifierCall call;
  call.slot = 10;
  call.value1 = rtpState;
  call.value2 = error;
  Record(std::move(call));
}

// Version and switch change under the same lock that QueryInterface takes to read the switch, so a
// query that gets the interface finds the version already set.
void RecordingNotifier::SetNodarVersion(uint64_t version) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_versionInfo->version = version;
  m_answerVersion = true;
}

// Affects new queries only; an interface handed out before goes on answering with the version.
void RecordingNotifier::ClearNodarVersion() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answerVersion = false;
}

// A null profile still switches the answer on, and GetProfileInfo then gives an empty Params;
// ClearProfileInfo is what makes the query itself fail.
void RecordingNotifier::SetProfileInfo(ZQPAR::Params* profile) {
  ZQPAR::Params* clone = nullptr;
  if (profile != nullptr) profile->Clone(&clone);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_profileInfo->profile != nullptr) m_profileInfo->profile->Release();
  m_profileInfo->profile = clone;
  m_answerProfile = true;
}

void RecordingNotifier::ClearProfileInfo() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_profileInfo->profile != nullptr) m_profileInfo->profile->Release();
  m_profileInfo->profile = nullptr;
  m_answerProfile = false;
}

void RecordingNotifier::ThrowFromVersionInfo(long code) { m_versionInfo->throwCode.store(code); }
void RecordingNotifier::ThrowFromProfileInfo(long code) { m_profileInfo->throwCode.store(code); }
// Less the one each interface holds on itself.
long RecordingNotifier::VersionInfoReferences() { return m_versionInfo->m_refCount - 1; }
// With no outside holder the count is 1, so this gives 0.
long RecordingNotifier::ProfileInfoReferences() { return m_profileInfo->m_refCount - 1; }

// The error stays set for each later call of the slot until a code of 0 removes it.
void RecordingNotifier::ThrowFromSlot(int slot, long code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (code == 0) {
    m_throws.erase(slot);
  } else {
    m_throws[slot] = code;
  }
}

// The copy can be read while new calls arrive, but its params still point to the same clones as
// the stored calls.
std::vector<NotifierCall> RecordingNotifier::Calls() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

std::vector<NotifierCall> RecordingNotifier::CallsOf(const std::string& operation) {
  std::vector<NotifierCall> found;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const NotifierCall& call : m_calls)
    if (call.operation == operation) found.push_back(call);
  return found;
}

// The condition runs with m_mutex held, so it must use the list it is given and not call Calls or
// CallsOf. It is checked before waiting, so a condition already met returns at once; false means
// it was still unmet at the timeout.
bool RecordingNotifier::WaitFor(const std::function<bool(const std::vector<NotifierCall>&)>& condition,
                                unsigned timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(m_calls); });
}

void RecordingNotifier::Clear() {
  // The calls are swapped out and destroyed after the lock is gone, so releasing their params does
  // not hold up a thread that is recording. Set errors, hooks and the late count stay.
  std::vector<NotifierCall> calls;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    calls.swap(m_calls);
  }
}

}  // namespace qvr::testbed::agent

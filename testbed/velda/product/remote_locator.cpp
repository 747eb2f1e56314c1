/*
 * Builds the reference-counted ruk objects that clients get from the product's locator, and keeps
 * what clients hand in so that a test can inspect it. ProvideLocator, installed at static
 * initialisation, creates a Locator; its GetService makes one of the small objects defined here or
 * asks other service lookups in turn. Subscriptions, statistics, the agent callback and received
 * routing settings sit in one shared LocatorState, which outlives the objects. The free functions
 * at the end read or set that state, and two hooks clear it and report leftovers.
 */
#include "testbed/velda/product/remote_locator.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "common/framework_objects.h"
#include "common/records/message_records.h"
#include "sdk/product/gnx_routes.h"
#include "sdk/product/remote_services.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/object_base.h"
#include "testbed/velda/product/application_start_log.h"
#include "testbed/velda/product/encryption_services.h"
#include "testbed/velda/product/gnx_aps_store.h"
#include "testbed/velda/product/product_stub.h"
#include "testbed/velda/product/task_manager.h"
#include "testbed/velda/product/threat_manager.h"

namespace velda::testbed {
namespace {

const uint32_t kSources[] = {product::kSourceAppStartLog, product::kSourceAppControl, product::kSourceThreats,
                             product::kSourceFdeInfo,     product::kSourceFdeService, product::kSourceFleErrors,
                             product::kSourceGnxAps};

struct LocatorState {
  std::vector<std::pair<uint32_t, ruk::IObject*>> subscriptions;  // each holds a reference
  threats::StatInfo statistics{};
  ruk::IObject* agentCallback = nullptr;  // holds a reference
  // Counts RukObject instances only. Their constructor and destructor keep it balanced, so
  // ResetLocator leaves it alone.
  size_t live = 0;
  std::vector<GnxSettingsCopy> gnxReceived;
  size_t gnxHeld = 0;
};

// Created on first use and never destroyed, so an object released late during process exit can
// still count itself down.
LocatorState& State() {
  static auto* state = new LocatorState;
  return *state;
}

// Pads to eight digits, so a subscription to source 0x1a2b is logged as "source.00001a2b.3".
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// A ruk object of one interface, counted while alive.
template <class I>
class RukObject : public I {
 public:
  RukObject() {
    StateGuard guard(StateLock());
    ++State().live;
  }
  long AddRef() override { return ++m_count; }
  long Release() override {
    const long count = --m_count;
    if (count == 0) delete this;
    return count;
  }
  ruk::result_t QueryInterface(ruk::iid_t iid, void** out) override {
    if (!out) return kErrInvalidArgument;
    // An iid of 0 is accepted as a request for whatever interface the object has; another mismatch
    // clears the output.
    if (iid != 0 && iid != I::IID) {
      *out = nullptr;
      return kErrInterfaceNotSupported;
    }
    AddRef();
    *out = static_cast<I*>(this);
    return kOk;
  }

 protected:
  virtual ~RukObject() {
    StateGuard guard(StateLock());
    --State().live;
  }

 private:
  // Starts at 1: the creator's reference passes to the caller through the output pointer, without
  // a further AddRef.
  std::atomic<long> m_count{1};
};

class EventSource final : public RukObject<IRukEventSource> {
 public:
  explicit EventSource(uint32_t id) : m_id(id) {}
  ruk::result_t Subscribe(ruk::IObject* receiver) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("source." + Hex(m_id) + ".3", this, {}, "", &forced)) return forced;
      if (!receiver) return kErrInvalidArgument;
      // The reference is taken before the entry becomes visible to other threads. A receiver that
      // subscribes twice gets two entries and two references, and so needs two Unsubscribe calls.
      receiver->AddRef();
      StateGuard guard(StateLock());
      State().subscriptions.emplace_back(m_id, receiver);
      return kOk;
    });
  }
  ruk::result_t Unsubscribe(uint32_t cookie) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("source." + Hex(m_id) + ".4", this, {cookie}, "", &forced)) return forced;
      ruk::IObject* receiver = nullptr;
      {
        StateGuard guard(StateLock());
        auto& subscriptions = State().subscriptions;
        // The cookie is the receiver's address. The source id must match too, so a receiver
        // subscribed to several sources leaves just this one; among duplicates the first entry
        // goes.
        auto it = std::find_if(subscriptions.begin(), subscriptions.end(), [&](const auto& s) {
          return s.first == m_id && reinterpret_cast<uintptr_t>(s.second) == cookie;
        });
        if (it == subscriptions.end()) return kErrNotFound;
        receiver = it->second;
        subscriptions.erase(it);
      }
      // Released after the inner block has given up the lock, because this may run the receiver's
      // own code.
      receiver->Release();
      return kOk;
    });
  }

 private:
  uint32_t m_id;
};

class Statistics final : public RukObject<threats::IStatistics> {
 public:
  ruk::result_t GetStatistics(threats::StatInfo* block, uint32_t a, uint32_t b) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("stats.3", this, {a, b}, "", &forced)) return forced;
      if (!block) return kErrInvalidArgument;
      StateGuard guard(StateLock());
      *block = State().statistics;
      return kOk;
    });
  }
};

class Facade final : public RukObject<product::IEncryptionAgentFacade> {
 public:
  ruk::result_t SetAgentCallback(ruk::IObject* callback) override {
    return Guarded([&] {
      result_t forced;
      // The argument logged: 1 registers a callback, 0 takes it back.
      if (EnterCall("facade.3", this, {callback != nullptr ? 1u : 0u}, "", &forced)) return forced;
      // The new callback gains its reference before the old one is released, so registering the
      // same object again takes its count from, say, 2 to 3 and back to 2. A null callback just
      // clears the slot.
      if (callback) callback->AddRef();
      ruk::IObject* old = nullptr;
      {
        StateGuard guard(StateLock());
        old = State().agentCallback;
        State().agentCallback = callback;
      }
      if (old) old->Release();
      return kOk;
    });
  }
};

// Built from pointer and length, so zero bytes in key data survive: 41 00 42 gives three
// characters.
std::string Bytes(const ruk::vector_t<uint8_t>& data) {
  return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

GnxSettingsCopy CopyOf(const gnx::GnxRoutesSettings& settings) {
  GnxSettingsCopy copy{{}, settings.ReplaceRoutes, {}, ::GetCurrentThreadId()};
  for (const gnx::GnxServiceRoute& route : settings.ServiceRoutes)
    copy.routes.push_back(
        {route.Type.c_str(), route.Address.c_str(), route.Reserved.c_str(), route.Port, route.Weight});
  for (const gnx::GnxCryptoKey& key : settings.CryptoKeys) {
    GnxKeyCopy k{key.Type, key.Id, key.Ctime, key.TTL, {}, {}};
    for (const gnx::GnxKeyData& d : key.PubKeys) k.pubKeys.emplace_back(d.Format, Bytes(d.Data));
    for (const gnx::GnxKeyData& d : key.PrivKeys) k.privKeys.emplace_back(d.Format, Bytes(d.Data));
    copy.keys.push_back(std::move(k));
  }
  return copy;
}

// Signalled while the routing service is not held.
HANDLE GnxRelease() {
  // A manual-reset event, created signalled: without a hold the wait passes at once, and one
  // SetEvent frees every waiting call.
  static HANDLE event = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return event;
}

// Copies out every structure it receives; "gnx.3" fails it. While held, a
// call waits until the hold ends.
class GnxRoutes final : public RukObject<gnx::IGnxRoutesSettings> {
 public:
  ruk::result_t SetSettings(const gnx::GnxRoutesSettings& settings) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall(
              "gnx.3", this,
              {static_cast<uint32_t>(settings.ServiceRoutes.size()), static_cast<uint32_t>(settings.CryptoKeys.size())},
              "", &forced))
        return forced;
      // A forced failure has returned by now, so such a call is neither held nor recorded.
      GnxSettingsCopy copy = CopyOf(settings);
      {
        // The lock covers the increment only. Keeping it during the wait would block GnxCallsHeld
        // until the hold ended.
        StateGuard guard(StateLock());
        ++State().gnxHeld;
      }
      // The test's release, not time, ends a hold.
      ::WaitForSingleObject(GnxRelease(), INFINITE);
      StateGuard guard(StateLock());
      --State().gnxHeld;
      State().gnxReceived.push_back(std::move(copy));
      return kOk;
    });
  }
};

class Locator final : public RukObject<ruk::IServiceLocator> {
 public:
  ruk::result_t GetService(ruk::iid_t iid, uint32_t sid, void** out) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("locator.3", this, {iid, sid}, "", &forced)) return forced;
      if (!out) return kErrInvalidArgument;
      ruk::IObject* service = nullptr;
      if (sid == 0 && std::find(std::begin(kSources), std::end(kSources), iid) != std::end(kSources))
        service = new EventSource(iid);
      else if (iid == threats::IStatistics::IID && sid == threats::kSidStatistics)
        service = new Statistics;
      else if (iid == product::kIidEncryptionFacade && sid == 0)
        service = new Facade;
      else if (iid == gnx::IGnxRoutesSettings::IID && sid == 0)
        service = new GnxRoutes;
      if (!service) {
        // kErrNotFound passes the request on to the next lookup; another result, even a failure,
        // ends the search. The last lookup's answer is returned as it is.
        const result_t threats = GetThreatService(iid, sid, out);
        if (threats != kErrNotFound) return threats;
        const result_t encryption = GetEncryptionService(iid, sid, out);
        if (encryption != kErrNotFound) return encryption;
        const result_t startLog = GetAppStartLogService(iid, sid, out);
        return startLog != kErrNotFound ? startLog : GetGnxApsStoreService(iid, sid, out);
      }
      *out = service;
      return kOk;
    });
  }
};

// Only the Task Manager's proxies lead to the product's locator.
result_t ProvideLocator(velda::IObject* proxy, ruk::IServiceLocator** out) {
  {
    // This block ends before the Locator is created, since its constructor takes the state lock
    // itself.
    StateGuard guard(StateLock());
    ObjectBase* object = ObjectBase::FromObject(proxy);
    if (!object || object->InterfaceId() != kIidTaskManager) return kErrNotSupported;
  }
  *out = new Locator;
  return kOk;
}

// The references are moved aside and the tables emptied before the releases, so code run by a
// Release finds no stale entries. A receiver subscribed twice is listed, and released, twice.
// Setting the event ends a hold left on; the waiting call then lowers gnxHeld itself.
void ResetLocator() {
  LocatorState& state = State();
  std::vector<ruk::IObject*> held;
  for (auto& s : state.subscriptions) held.push_back(s.second);
  if (state.agentCallback) held.push_back(state.agentCallback);
  state.subscriptions.clear();
  state.agentCallback = nullptr;
  state.statistics = threats::StatInfo{};
  state.gnxReceived.clear();
  ::SetEvent(GnxRelease());
  for (ruk::IObject* object : held) object->Release();
}

// Has to see the state before ResetLocator clears it, or leftover subscriptions and callbacks go
// unreported.
void CheckLocator(std::vector<std::string>& problems) {
  const LocatorState& state = State();
  for (const auto& s : state.subscriptions) problems.push_back("subscription to source " + Hex(s.first) + " left");
  if (state.agentCallback) problems.push_back("agent callback left registered");
  if (state.live) problems.push_back(std::to_string(state.live) + " remote locator object(s) not released");
}

StateHooks hooks(&ResetLocator, &CheckLocator);
const bool kProvided = (RemoteServiceLocatorProvider() = &ProvideLocator, true);

}  // namespace

// The pointers are borrowed: they stay valid only while something else, such as the subscription,
// holds a reference.
std::vector<ruk::IObject*> Subscribers(uint32_t sourceId) {
  StateGuard guard(StateLock());
  std::vector<ruk::IObject*> receivers;
  for (const auto& s : State().subscriptions)
    if (s.first == sourceId) receivers.push_back(s.second);
  return receivers;
}

std::vector<ruk::IObject*> HeldSubscribers(uint32_t sourceId) {
  StateGuard guard(StateLock());
  std::vector<ruk::IObject*> receivers;
  for (const auto& s : State().subscriptions)
    if (s.first == sourceId) {
      s.second->AddRef();
      receivers.push_back(s.second);
    }
  return receivers;
}

// Taking the array by reference fixes its length, so sizeof gives 8 * 4 = 32 bytes; a pointer
// parameter would give the size of a pointer.
void SetThreatStatistics(const uint32_t (&words)[8]) {
  StateGuard guard(StateLock());
  std::memcpy(State().statistics.values, words, sizeof words);
}

ruk::IObject* AgentCallback() {
  StateGuard guard(StateLock());
  return State().agentCallback;
}

// Returns a copy made under the lock, in the order the calls finished; a call still waiting in
// SetSettings is not in it yet.
std::vector<GnxSettingsCopy> GnxSettingsReceived() {
  StateGuard guard(StateLock());
  return State().gnxReceived;
}

void HoldGnxService(bool hold) {
  if (hold)
    ::ResetEvent(GnxRelease());
  else
    ::SetEvent(GnxRelease());
}

size_t GnxCallsHeld() {
  StateGuard guard(StateLock());
  return State().gnxHeld;
}

size_t LiveLocatorObjects() {
  StateGuard guard(StateLock());
  return State().live;
}

}  // namespace velda::testbed

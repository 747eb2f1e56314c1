// The GNX proxy the administration server hands down: the agent's proxy
// section cached, written back as Params and persisted in the link's
// settings cache; the product's routing service given routes and keys built
// from it, one update at a time on a work queue of its own; the DNS resolver
// those updates resolve the agent server's name with.
//
// The cache itself is the GnxProxySettings field of the link's settings
// record (it is stored and loaded with that record), so the link hands it in;
// from then on only this component touches it, under its own lock. The
// settings cache is the link's, read at each save and load.
//
// Threading: caching, serializing, saving and enqueuing on any thread (agent
// threads, the delivery thread, the connector task). Start runs at start-up
// and the stop steps at shutdown, under the product-link lock, on the
// thread that starts and stops the link. Updates and their helpers run on
// the queue's thread, one at a time, each from one copy of the cache taken
// under the lock. The lock is a leaf: a write holds it across the store into
// the settings cache, nothing holds it across a product or agent call.
//
// Lifetime: Start builds the resolver, starts the queue and loads the stored
// cache. A stop takes it down in three steps of the link's shutdown order:
// StopUpdates waits for a running update before anything it uses goes (the
// queue keeps updates that have not started; they run after the next
// start), ReleaseResolver lets the resolver go with the other framework
// objects, and Clear empties the cache once the settings cache is closed.
// The next start loads what was stored.
#pragma once

#include <cstdint>

#include "common/async_work_queue.h"
#include "common/framework_objects.h"
#include "common/lock.h"
#include "common/records/connector_settings.h"
#include "common/records/rec_string.h"
#include "ruk/interfaces.h"
#include "ruk/objptr.h"
#include "sdk/agent/zqpar.h"
#include "sdk/product/gnx_routes.h"

namespace product_link {

class GnxProxy {
 public:
  GnxProxy(cGnxProxySettings& cache, const AutoObject& settingsCache)
      : m_cache(cache), m_settingsCache(settingsCache) {}
  GnxProxy(const GnxProxy&) = delete;
  GnxProxy& operator=(const GnxProxy&) = delete;

  // Start-up: the resolver, the update queue, the stored cache (a failed
  // load is traced and leaves the cache as it was).
  void Start();
  void StopUpdates() { m_updateQueue.Stop(); }
  void ReleaseResolver() { m_dnsResolver.reset(); }
  void Clear();

  bool Cache(ZQPAR::Params* section);
  bool Serialize(ZQPAR::Params** out);
  bool Save();
  // Stores the given settings (the cache's own, or a write not yet taken).
  bool Save(const cGnxProxySettings& settings);
  bool Load();
  // Always true.
  bool EnqueueUpdate();
  bool Update();
  // True when a proxy is cached (the connect then asks for an update).
  bool HasSettings();
  // A copy of the cache taken under its lock.
  cGnxProxySettings Snapshot();

  // Each of these without a cache argument works on a copy of its own; an
  // update passes the one copy it took, so its route and key always come
  // from the same agent write.
  bool Fill(gnx::GnxRoutesSettings& s) { return Fill(s, Snapshot()); }
  bool Fill(gnx::GnxRoutesSettings& s, const cGnxProxySettings& cache);
  bool GetStatus(int& status);
  void BuildCryptoKey(gnx::GnxCryptoKey& out) { BuildCryptoKey(out, Snapshot()); }
  void BuildCryptoKey(gnx::GnxCryptoKey& out, const cGnxProxySettings& cache);
  void AddRoute(gnx::GnxRoutesSettings& s) { AddRoute(s, Snapshot()); }
  void AddRoute(gnx::GnxRoutesSettings& s, const cGnxProxySettings& cache);
  cRecString GetRealAddress() { return GetRealAddress(Snapshot()); }
  cRecString GetRealAddress(const cGnxProxySettings& cache);
  void InitDnsResolver();
  static void TraceSettings(const gnx::GnxRoutesSettings& s);
  static void UpdateJob(void* context, uint32_t* item);
  // An instance of a class of the locator's object-factory service: the
  // first failing result, with every intermediate object released.
  static ruk::result_t CreateRukObject(ruk::IServiceLocator* locator, uint32_t clsid, uint32_t iid, void** out);

  // The resolver start-up made, or null.
  ruk::IObject* DnsResolver() const { return m_dnsResolver.get(); }

 private:
  cGnxProxySettings& m_cache;  // under m_lock
  const AutoObject& m_settingsCache;
  qvr::Lock m_lock;
  // Made at start-up, read by updates only, released at shutdown after the
  // queue has stopped.
  ruk::objptr_t<ruk::IObject> m_dnsResolver;
  AsyncWorkQueue m_updateQueue;
};

}  // namespace product_link

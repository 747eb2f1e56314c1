// The GNX proxy the administration server hands down: cached from the
// agent's section, written back as Params, persisted in the settings cache,
// and pushed to the product's routing service as routes and keys on the
// component's work queue. See gnx_proxy.h for the threading contract.
#include "connector/product_link/gnx_proxy.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "common/barriers.h"
#include "common/framework_objects.h"
#include "common/lock.h"
#include "common/params_helpers.h"
#include "common/records/framework_binding.h"
#include "common/records/mem_chunk.h"
#include "common/records/product_settings_records.h"
#include "common/records/profile_records.h"
#include "common/records/ser_obj.h"
#include "common/remote_helpers.h"
#include "common/sdk_ptr.h"
#include "sdk/product/component_module.h"
#include "sdk/product/task_manager.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/root.h"

namespace {

// The unit the agent SDK errors of the Params conversions are reported under.
constexpr char kUnit[] = "cnt_velda";
// GetRealAddress opens this key and reads the Protection_AdmServer text under it, which takes
// precedence over the address the agent sent.
constexpr char kAvStatePath[] = "HKLM\\SOFTWARE\\OstrovanLab\\Components\\34\\1103\\1.0.0.0\\Statistics\\AVState";
// GetStatus asks the task manager for the profile of this name and reads the proxy status out of
// its settings.
constexpr char kProductProfileName[] = "Product";

// The pieces are joined by literal concatenation, so both arguments must be string literals. The
// result is the format string of the trace: a percent sign in the text starts a conversion and
// needs its argument.
#define GNX_LINE(method, text) "CON\t[GNXProxy] CProductConnector::" method ". " text

// The one-line text form of a cache, for traces.
std::string GnxProxySettingsText(const cGnxProxySettings& s) {
  // The narrow text is kept in a named string because the formatting call below takes a bare
  // pointer into it.
  const std::string address = s.Address.ToCharBuff(velda::kCodePageNarrow).c_str();
  char text[512];
  _snprintf(text, sizeof text,
            "PortType: %d, TCP: %u, UDP: %u, Address: '%s', KeyData.size: %u, Key Type: %u, Key ID: %u, "
            "Key CTime: %u, Key TTL: %u",
            static_cast<int>(s.PortType), s.PortTCP, s.PortUDP, address.c_str(), s.KeyData.size(), s.KeyType, s.KeyId,
            s.KeyCreateTime, s.KeyTtl);
  // _snprintf writes no terminator when the text fills or exceeds the buffer, so the last byte is
  // set by hand. A long address then costs the end of the line, which is cut at 511 characters.
  text[sizeof text - 1] = 0;
  return text;
}

// The value of that name when it has that type, with its reference; else null.
template <class T>
T* ValueOf(ZQPAR::Params* params, const wchar_t* name, long type) {
  // The cast relies on `type` being the tag that belongs to T, as IntValue goes with INT_T. The
  // callers Attach the result, which takes over its reference without adding another.
  return static_cast<T*>(params_helpers::GetValueOfType(params, name, type));
}

// Reads one int key into a field, or 0 with its trace.
void ReadIntKey(ZQPAR::Params* element, const wchar_t* name, uint32_t& field, uint32_t level, const char* missing) {
  // A key that is absent and one of another type end the same way, as 0, so the caller cannot tell
  // either from a 0 that was sent. None of them makes the read of the section fail.
  SdkPtr<ZQPAR::IntValue> value;
  value.Attach(ValueOf<ZQPAR::IntValue>(element, name, ZQPAR::INT_T));
  if (value) {
    // The bits are kept and only the sign is dropped: an agent value of -1 becomes 4294967295.
    field = static_cast<uint32_t>(value->GetValue());
  } else {
    Trace(g_root, level, missing);
    field = 0;
  }
}

// The counterpart of ReadIntKey. Values above 2147483647 go out negative, since long has 32 bits
// on Windows: 3000000000 is written as -1294967296, and ReadIntKey casts it back to 3000000000.
void AddIntValue(ZQPAR::Params* params, const wchar_t* name, uint32_t number) {
  SdkPtr<ZQPAR::IntValue> value;
  ZQPAR::CreateValue(static_cast<long>(number), value.Receive());
  params->AddValue(name, value.get());
}

}  // namespace

namespace product_link {

void GnxProxy::Start() {
  // The resolver comes before the queue because updates read m_dnsResolver on the queue's thread
  // without taking the lock. It must not change once they can run.
  InitDnsResolver();
  m_updateQueue.Start(&GnxProxy::UpdateJob, this, 0);
  Load();
}

// Empties the cache in memory only. The stored record is not touched, so a later Load can bring
// the same settings back.
void GnxProxy::Clear() {
  // An agent thread may be caching a section at this moment.
  qvr::LockGuard guard(m_lock);
  m_cache.Clear();
}

// The answer can be out of date once the lock is released. Code that goes on to use the fields
// should take a Snapshot and test that copy, as Serialize does.
bool GnxProxy::HasSettings() {
  qvr::LockGuard guard(m_lock);
  return !m_cache.IsEmpty();
}

// The lock covers just the assignment, so callers can trace, call the agent or call the product
// with the copy while other threads write the cache. Cache already holds the lock when it stores,
// and therefore uses the Save overload that does not come through here.
cGnxProxySettings GnxProxy::Snapshot() {
  cGnxProxySettings copy;
  qvr::LockGuard guard(m_lock);
  copy = m_cache;
  return copy;
}

// Takes the first entry of gnx_proxy_list and ignores further ones. Without the list, or without
// Params at [0], nothing changes and the result is false. Missing fields inside the entry are
// traced and leave an empty or zero value, so a partly filled entry is still stored and swapped
// in.
bool GnxProxy::Cache(ZQPAR::Params* section) {
  Trace(g_root, 400, GNX_LINE("CacheGnxProxySettings", "Caching..."));
  // Built aside and swapped in only when whole: an agent error midway
  // leaves the previous cache (and what is saved) as it was.
  cGnxProxySettings parsed;
  const bool filled = qvr::barriers::ReportAgentError(
      qvr::barriers::Place{kUnit, __LINE__}, GNX_LINE("CacheGnxProxySettings", "Exception: %ws"), false, [&] {
        SdkPtr<ZQPAR::ArrayValue> list;
        list.Attach(ValueOf<ZQPAR::ArrayValue>(section, L"gnx_proxy_list", ZQPAR::ARRAY_T));
        if (!list) {
          Trace(g_root, 300, GNX_LINE("CacheGnxProxySettings", "Cant extract array"));
          return false;
        }
        SdkPtr<ZQPAR::Value> item;
        // GetAt is called only when there is an element. An empty list leaves `item` null and
        // takes the same failure path as an element of the wrong type.
        if (list->GetSize() > 0) list->GetAt(0, item.Receive());
        if (!item || item->GetType() != ZQPAR::PARAMS_T) {
          Trace(g_root, 300, GNX_LINE("CacheGnxProxySettings", "Cant get params at [0]"));
          return false;
        }
        // The element is used through a plain pointer obtained from `item`, so `item` has to stay
        // in scope until the last key has been read.
        ZQPAR::Params* element = static_cast<ZQPAR::ParamsValue*>(item.get())->GetValue();

        SdkPtr<ZQPAR::BinaryValue> cert;
        cert.Attach(ValueOf<ZQPAR::BinaryValue>(element, L"cert", ZQPAR::BINARY_T));
        // Without a certificate KeyData stays empty and the read goes on. BuildCryptoKey then
        // produces a key whose data is empty.
        if (cert) {
          const auto* bytes = static_cast<const uint8_t*>(cert->GetData());
          const unsigned long size = cert->GetSize();
          // A byte that finds no room is skipped, as the vector reports it.
          for (unsigned long i = 0; bytes != nullptr && i < size; ++i) parsed.KeyData.push_back(&bytes[i]);
        } else {
          Trace(g_root, 300, GNX_LINE("CacheGnxProxySettings", "Cant extract certificate"));
        }

        SdkPtr<ZQPAR::StringValue> address;
        address.Attach(ValueOf<ZQPAR::StringValue>(element, L"address", ZQPAR::STRING_T));
        if (address) {
          parsed.Address.assign(address->GetValue());
        } else {
          Trace(g_root, 300, GNX_LINE("CacheGnxProxySettings", "Cant extract address"));
        }

        ReadIntKey(element, L"tcp_port", parsed.PortTCP, 300,
                   GNX_LINE("CacheGnxProxySettings", "Cant extract TCP port"));
        ReadIntKey(element, L"udp_port", parsed.PortUDP, 350,
                   GNX_LINE("CacheGnxProxySettings", "UDP port is not present"));
        // The section is not asked for a port type. With 0 AddRoute names the route "tcp", while
        // the UDP port is just kept, traced and written back by Serialize.
        parsed.PortType = 0;
        ReadIntKey(element, L"key_type", parsed.KeyType, 350,
                   GNX_LINE("CacheGnxProxySettings", "Key type is not present"));
        ReadIntKey(element, L"key_id", parsed.KeyId, 350, GNX_LINE("CacheGnxProxySettings", "Key ID is not present"));
        ReadIntKey(element, L"create_time", parsed.KeyCreateTime, 350,
                   GNX_LINE("CacheGnxProxySettings", "Key Create Time is not present"));
        ReadIntKey(element, L"ttl", parsed.KeyTtl, 350, GNX_LINE("CacheGnxProxySettings", "Key TTL is not present"));
        return true;
      });
  // A failed read returns before the lock is taken, so neither the stored record nor the cache is
  // touched.
  if (!filled) return false;
  // Stored first and swapped in only once stored: a write the settings cache
  // refuses leaves the cache, and so the next read and the next connect, as
  // they were. Store and swap under one hold, so two agent threads caching at
  // once keep what they stored last.
  qvr::LockGuard guard(m_lock);
  // This overload works on its argument alone and does not take m_lock, which is already held
  // here.
  if (!Save(parsed)) return false;
  m_cache = parsed;
  return true;
}

// Builds the same shape that Cache reads, from a snapshot, so no agent call is made under the
// lock. `*out` is assigned only as the last step of a success: on false it keeps whatever the
// caller had in it. On true the caller owns the reference it receives.
bool GnxProxy::Serialize(ZQPAR::Params** out) {
  const cGnxProxySettings cache = Snapshot();
  Trace(g_root, 400, GNX_LINE("SerializeGnxProxySettings", "%s"), GnxProxySettingsText(cache).c_str());
  if (cache.IsEmpty()) {
    Trace(g_root, 400, GNX_LINE("SerializeGnxProxySettings", "Proxy settings is empty"));
    return false;
  }
  return qvr::barriers::ReportAgentError(
      qvr::barriers::Place{kUnit, __LINE__}, GNX_LINE("SerializeGnxProxySettings", "Exception: %ws"), false, [&] {
        SdkPtr<ZQPAR::Params> element;
        ZQPAR_CreateParams(element.Receive());
        // An empty key is left out rather than written as an empty binary value. Cache reads the
        // missing "cert" back as empty KeyData, so the round trip gives the same settings.
        if (cache.KeyData.size() > 0) {
          SdkPtr<ZQPAR::BinaryValue> cert;
          ZQPAR::CreateValue(cache.KeyData.begin(), cache.KeyData.size(), cert.Receive());
          element->AddValue(L"cert", cert.get());
        }
        SdkPtr<ZQPAR::StringValue> address;
        ZQPAR::CreateValue(cache.Address.c_str(), address.Receive());
        element->AddValue(L"address", address.get());
        AddIntValue(element.get(), L"tcp_port", cache.PortTCP);
        AddIntValue(element.get(), L"udp_port", cache.PortUDP);
        AddIntValue(element.get(), L"key_type", cache.KeyType);
        AddIntValue(element.get(), L"key_id", cache.KeyId);
        AddIntValue(element.get(), L"create_time", cache.KeyCreateTime);
        AddIntValue(element.get(), L"ttl", cache.KeyTtl);

        // The nesting is fixed by the reader: Params wrapped in a value, that value at index 0 of
        // an array, and the array under gnx_proxy_list.
        SdkPtr<ZQPAR::ParamsValue> wrapped;
        ZQPAR::CreateValue(element.get(), wrapped.Receive());
        SdkPtr<ZQPAR::ArrayValue> list;
        list.Attach(params_helpers::CreateArrayValue());
        // The array is sized first so that slot 0 exists when it is set.
        list->SetSize(1);
        list->SetAt(0, wrapped.get());
        SdkPtr<ZQPAR::Params> section;
        ZQPAR_CreateParams(section.Receive());
        section->AddValue(L"gnx_proxy_list", list.get());
        *out = section.Detach();
        return true;
      });
}

bool GnxProxy::Save() { return Save(Snapshot()); }

// Does not read m_cache or take the lock, which lets Cache store settings it has not swapped in
// yet while holding the lock. False means that the copy could not be made or that the store was
// refused. Both are traced with their code.
bool GnxProxy::Save(const cGnxProxySettings& cache) {
  Trace(g_root, 400, GNX_LINE("SaveGnxProxySettings", "Saving..."));
  Trace(g_root, 400, GNX_LINE("SaveGnxProxySettings", "%s"), GnxProxySettingsText(cache).c_str());
  // Starts as a failure, so a copy that cannot be made is reported as kErrNotCreated without the
  // store being tried.
  velda::result_t result = velda::kErrNotCreated;
  {
    // The holder destroys the copy through the root on every path.
    cSerObj<cGnxProxySettings> copy;
    if (copy.assign(&cache) && copy.get() != nullptr)
      result = g_root->RecordStoreToRegistry(copy.get(), 0xFFFFFFFFu, m_settingsCache.get(), 0);
  }
  if (velda::Failed(result)) {
    Trace(g_root, 300, GNX_LINE("SaveGnxProxySettings", "Can't serialize GNX proxy settings, error code = %terr"),
          result);
    return false;
  }
  return true;
}

// Replaces the cache only when a record of the right type was loaded. On each failure path the
// cache keeps what it held, and Start carries on regardless.
bool GnxProxy::Load() {
  Trace(g_root, 300, GNX_LINE("LoadGnxProxySettings", "Loading..."));
  cSerializable* loaded = nullptr;
  const velda::result_t result =
      g_root->RecordLoadFromRegistry(&loaded, m_settingsCache.get(), 0, cGnxProxySettings::eSerId);
  // Null is tested before the type is asked for. An object that came with a failed result, or one
  // of another type, still belongs to this method and is destroyed before it returns.
  if (velda::Failed(result) || loaded == nullptr || !loaded->IsBasedOn(cGnxProxySettings::eSerId)) {
    if (loaded != nullptr) g_root->RecordDestroy(loaded);
    // A load can succeed and still give no usable record. Its own code would then read as success
    // in the trace, so kErrTypeMismatch is traced instead.
    Trace(g_root, 300, GNX_LINE("LoadGnxProxySettings", "Can't serialize GNX proxy settings, error code = %terr"),
          velda::Failed(result) ? result : velda::kErrTypeMismatch);
    return false;
  }
  // The text is made under the lock from what was just cached, but traced after the lock is
  // released, which keeps the hold short.
  std::string text;
  {
    qvr::LockGuard guard(m_lock);
    // The cast is valid because of the type check above. The fields are copied into the cache, and
    // the loaded record itself is destroyed at the end of the method.
    m_cache = *static_cast<cGnxProxySettings*>(loaded);
    text = GnxProxySettingsText(m_cache);
  }
  Trace(g_root, 400, GNX_LINE("LoadGnxProxySettings", "%s"), text.c_str());
  g_root->RecordDestroy(loaded);
  return true;
}

// The pushed 0 carries no information, as UpdateJob ignores its item. The settings are read when
// the update runs, not when it is queued: if the agent writes twice before a queued update starts,
// that update sends the second write.
bool GnxProxy::EnqueueUpdate() {
  Trace(g_root, 500, "CON\t[GNXProxy] UpdateGnxProxySettings: enqueue...");
  m_updateQueue.Push(0);
  return true;
}

// `context` is the `this` that Start gave to the queue, so the object must stay alive until
// StopUpdates has returned. The result of Update is dropped here: a failed update is traced and
// not queued again.
void GnxProxy::UpdateJob(void* context, uint32_t*) {
  // Runs on the queue's thread pool wait: nothing may leave it.
  qvr::barriers::CallbackBarrier("CON\t[GNXProxy] GnxProxyUpdateJob",
                                 [&] { static_cast<GnxProxy*>(context)->Update(); });
}

// Goes from the locator to the routing service, then takes one snapshot, fills the structure and
// sends it. Each return before SetSettings leaves the product with the routes and keys it already
// has.
bool GnxProxy::Update() {
  Trace(g_root, 400, GNX_LINE("UpdateGnxProxySettings", "Updating..."));
  ruk::objptr_t<ruk::IServiceLocator> locator;
  // A failure to get the locator arrives as an exception. It is turned into a trace and false
  // here, so that Update reports this step the way it reports the later ones.
  try {
    locator = remote_api::GetServiceLocator();
  } catch (const std::exception& e) {
    Trace(g_root, 300, GNX_LINE("UpdateGnxProxySettings", "Can't obtain remote service locator: %s"), e.what());
    return false;
  }
  ruk::objptr_t<gnx::IGnxRoutesSettings> service;
  // A null locator is given the code eNoInterface, so it shares the failure branch below and is
  // not called through.
  const ruk::result_t got =
      locator ? locator->GetService(gnx::IGnxRoutesSettings::IID, 0, reinterpret_cast<void**>(service.Ref()))
              : ruk::eNoInterface;
  // A successful call that returns no interface counts as a failure too, and is traced as
  // eNoInterface instead of a success code.
  if (ruk::Failed(got) || !service) {
    Trace(g_root, 300, GNX_LINE("UpdateGnxProxySettings", "Can't obtain GNX routes settings interface: %terr"),
          ruk::Failed(got) ? got : ruk::eNoInterface);
    return false;
  }
  gnx::GnxRoutesSettings settings;
  // One copy for the whole structure: an agent write meanwhile must not
  // pair one proxy's route with another's key.
  const cGnxProxySettings cache = Snapshot();
  // An unfilled structure would wipe the product's routes and keys, only
  // because its profile could not be read for a moment: keep them instead.
  if (!Fill(settings, cache)) return false;
  // Traced before the call, so the log shows what was sent even when the product refuses it.
  TraceSettings(settings);
  const ruk::result_t result = service->SetSettings(settings);
  if (ruk::Failed(result)) {
    Trace(g_root, 300, GNX_LINE("UpdateGnxProxySettings", "Can't set GNX routes settings: %terr"), result);
    return false;
  }
  Trace(g_root, 400, GNX_LINE("UpdateGnxProxySettings", "Settings successfully applied (%terr)"), result);
  return true;
}

// Reads the status from the product's profile on each call, with no copy kept here. `status` is
// assigned only when the result is true.
bool GnxProxy::GetStatus(int& status) {
  // A proxy of the update's own: the connect's may be released meanwhile.
  remote_api::ScopedTaskManagerProxy proxy;
  cProfile profile;
  // The proxy is tested first, and the short circuit keeps the call from being made through a null
  // pointer.
  if (!proxy.get() ||
      velda::Failed(
          reinterpret_cast<product::ITaskManager*>(proxy.get())->GetProfileInfo(kProductProfileName, &profile))) {
    Trace(g_root, 300, GNX_LINE("GetGnxProxyStatus", "Can't obtain product profile"));
    return false;
  }
  // The pointer is borrowed from `profile` and is good only while that local lives. The type is
  // checked before the cast below.
  const cSerializable* settings = profile.cfg.settings.get();
  if (settings == nullptr || !settings->IsBasedOn(cBLSettings::eSerId)) {
    Trace(g_root, 300, GNX_LINE("GetGnxProxyStatus", "Invalid product profile"));
    return false;
  }
  status = static_cast<int>(static_cast<const cBLSettings*>(settings)->gnxProxyStatus);
  return true;
}

// Replaces the public keys with a single one made from the cached certificate bytes. PrivKeys of
// `out` is left as it was, so a caller that reuses a key object keeps its private keys.
void GnxProxy::BuildCryptoKey(gnx::GnxCryptoKey& out, const cGnxProxySettings& cache) {
  out.Type = cache.KeyType;
  out.Id = cache.KeyId;
  out.Ctime = cache.KeyCreateTime;
  out.TTL = cache.KeyTtl;
  gnx::GnxKeyData key;
  key.Format = 3;
  // Empty KeyData gives an empty range, and the key is still added with no data.
  key.Data.append(cache.KeyData.begin(), cache.KeyData.end());
  out.PubKeys.clear();
  out.PubKeys.push_back(std::move(key));
}

// The two low bits of the status decide. 1 gives the proxy route and ReplaceRoutes true; 3 gives
// the same route with ReplaceRoutes false; 2 and 0 give no route and ReplaceRoutes false. The
// crypto key is filled in for all of these. On false the structure may be partly filled, so the
// caller must not send it.
bool GnxProxy::Fill(gnx::GnxRoutesSettings& s, const cGnxProxySettings& cache) {
  int status = 0;
  // Asked before anything in `s` is changed, so a profile that cannot be read leaves the structure
  // as it came.
  if (!GetStatus(status)) {
    Trace(g_root, 300, GNX_LINE("FillGnxProxySettings", "Can't obtain GNX proxy status"));
    return false;
  }
  gnx::GnxCryptoKey key;
  BuildCryptoKey(key, cache);
  s.CryptoKeys.clear();
  s.CryptoKeys.push_back(std::move(key));
  Trace(g_root, 500, GNX_LINE("FillGnxProxySettings", "GNX proxy status: %d"), status);
  s.ReplaceRoutes = false;
  s.ServiceRoutes.clear();
  const bool useProxy = (status & 1) != 0;
  const bool useDirect = (status & 2) != 0;
  if (useProxy) {
    // The proxy's route replaces the others only when direct access is not allowed as well.
    s.ReplaceRoutes = !useDirect;
    AddRoute(s, cache);
    Trace(g_root, 500, GNX_LINE("FillGnxProxySettings", "%s"),
          useDirect ? "UseGnxProxyAndDirectAccess" : "UseOnlyGnxProxy");
    return true;
  }
  // Reached only with bit 1 clear, so the routes stay as emptied above.
  if (useDirect) {
    Trace(g_root, 500, GNX_LINE("FillGnxProxySettings", "UseZQServers without UseGnxProxy"));
    return true;
  }
  if (status == 0) {
    Trace(g_root, 500, GNX_LINE("FillGnxProxySettings", "DoNotUseGnxProxy"));
    return true;
  }
  // Left for a nonzero status with both low bits clear, such as 4. A status of 5 does not get
  // here: its lowest bit is set, so it was handled like 1.
  Trace(g_root, 500, GNX_LINE("FillGnxProxySettings", "Unsupported GNX proxy status"));
  return false;
}

// Leaves exactly one route in `s`, whatever it held before. It reads the registry and may resolve
// a name through GetRealAddress, so it can take time and should not be called under m_lock.
void GnxProxy::AddRoute(gnx::GnxRoutesSettings& s, const cGnxProxySettings& cache) {
  gnx::GnxServiceRoute route;
  route.Type = cache.PortType == 0 ? "tcp" : "udp";
  const cRecString address = GetRealAddress(cache);
  route.Address = address.ToCharBuff(velda::kCodePageNarrow).c_str();
  // Only the low 16 bits fit the field: 8080 stays 8080, while 65979 would become 443.
  route.Port = static_cast<uint16_t>(cache.PortTCP & 0xFFFFu);
  route.Weight = 1;
  s.ServiceRoutes.clear();
  s.ServiceRoutes.push_back(std::move(route));
}

// Falls back in two stages. If the AVState key or its value cannot be read, the cached Address is
// returned. Once the registry text has been read it replaces the cached one: it is returned as it
// stands when there is no resolver, the lookup fails or the list is empty, and otherwise the first
// resolved address is returned.
cRecString GnxProxy::GetRealAddress(const cGnxProxySettings& cache) {
  Trace(g_root, 300, GNX_LINE("GetRealGnxProxyAddress", "Quering for real GNX Proxy address..."));
  AutoObject avState;
  velda::result_t result = avState.CreateRegistry(g_root, kAvStatePath, velda::kKindRegistry, 1, 1, 0);
  if (velda::Failed(result)) {
    Trace(g_root, 300, GNX_LINE("GetRealGnxProxyAddress", "Cannot create AVState key: %terr"), result);
    return cache.Address;
  }
  RegistryKeyHolder root;
  root.HoldRootKey(static_cast<velda::IRegistry*>(avState.get()));
  cRecString registryText;
  result = root.ReadValue(kNoRegistryKey, "Protection_AdmServer", RegistryKeyHolder::kTypeText, &registryText, nullptr);
  if (velda::Failed(result)) {
    Trace(g_root, 300, GNX_LINE("GetRealGnxProxyAddress", "Cannot read NOdar address: %terr"), result);
    return cache.Address;
  }
  Trace(g_root, 300, GNX_LINE("GetRealGnxProxyAddress", "Got NOdar address from registry: '%S'"), registryText.c_str());
  // The member is typed as a plain IObject. The cast holds because InitDnsResolver attaches
  // nothing but an ICachedDnsResolver to it.
  auto* resolver = static_cast<dns::ICachedDnsResolver*>(m_dnsResolver.get());
  if (resolver == nullptr) {
    Trace(g_root, 300, GNX_LINE("GetRealGnxProxyAddress", "DnsResolver is not initialized"));
    return registryText;
  }
  ruk::vector_t<ruk::string8_t> addresses;
  const dns::ResolveParams params{1, 0};
  const ruk::result_t resolved = resolver->Resolve(ruk::string16_t(registryText.c_str()), params, addresses);
  if (ruk::Failed(resolved)) {
    Trace(g_root, 300, GNX_LINE("GetRealGnxProxyAddress", "Cannot resolve IP address: %terr"), resolved);
    return registryText;
  }
  // A lookup can succeed with no addresses, so this test has to come before the first element is
  // read.
  if (addresses.empty()) {
    Trace(g_root, 300, GNX_LINE("GetRealGnxProxyAddress", "Unexpected: IP address list is empty"));
    return registryText;
  }
  // Only the first address is used, since AddRoute builds a single route.
  cRecString address(addresses[0].c_str(), velda::kCodePageNarrow);
  Trace(g_root, 300, GNX_LINE("GetRealGnxProxyAddress", "Address '%S' succesfully resolved in '%S'"),
        registryText.c_str(), address.c_str());
  return address;
}

namespace {

// Releases a plain ruk interface pointer when the scope ends.
template <class T>
struct RukRef {
  // One owned reference or null. The holder must not be copied, because both copies would release
  // the same reference.
  T* p = nullptr;
  ~RukRef() {
    if (p) p->Release();
  }
  // Overwrites the pointer without releasing an earlier one, so it is meant for a holder that is
  // still empty.
  void** out() { return reinterpret_cast<void**>(&p); }
};

// An object of `clsid` built through its constructor interface, as both
// resolvers are: false after the trace of the step that failed, which names
// the object.
template <class Constructor, class I, class Construct>
bool CreateConstructed(ruk::IServiceLocator* locator, uint32_t clsid, const char* name, RukRef<I>& object,
                       Construct construct) {
  // The new object goes straight into the caller's holder. If a later step fails, it is released
  // when the caller's scope ends, not here.
  ruk::result_t r = GnxProxy::CreateRukObject(locator, clsid, I::IID, object.out());
  if (ruk::Failed(r) || !object.p) {
    Trace(g_root, 300, GNX_LINE("InitDnsResolver", "Cannot create %s instance: %terr"), name,
          ruk::Failed(r) ? r : ruk::eNoInterface);
    return false;
  }
  // This second reference to the same object is needed only to run the construction and is dropped
  // on return. The caller keeps the object through `object`.
  RukRef<Constructor> constructor;
  if (ruk::Failed(object.p->QueryInterface(Constructor::IID, constructor.out())) || !constructor.p) {
    Trace(g_root, 300, GNX_LINE("InitDnsResolver", "Cannot obtain %s constructor"), name);
    return false;
  }
  r = construct(constructor.p);
  if (ruk::Failed(r)) {
    Trace(g_root, 300, GNX_LINE("InitDnsResolver", "Cannot construct %s: %terr"), name, r);
    return false;
  }
  return true;
}

}  // namespace

// Goes from the locator to the factory service, from there to the class object, and asks that for
// the instance. `*out` is not written when a step before CreateInstance fails, so the caller
// should start it as null.
ruk::result_t GnxProxy::CreateRukObject(ruk::IServiceLocator* locator, uint32_t clsid, uint32_t iid, void** out) {
  if (!locator || !out) return ruk::eInvalidArgument;
  RukRef<dns::IObjectFactoryService> factories;
  ruk::result_t result = locator->GetService(dns::IObjectFactoryService::IID, 0, factories.out());
  if (ruk::Failed(result)) return result;
  // A step that reports success but gives no object becomes eNoInterface, which keeps the next
  // call from going through null.
  if (!factories.p) return ruk::eNoInterface;
  RukRef<ruk::IObject> classObject;
  result = factories.p->GetClassObject(clsid, &classObject.p);
  if (ruk::Failed(result)) return result;
  if (!classObject.p) return ruk::eNoInterface;
  // This result is passed on unchecked, so a success may still come with a null `*out`.
  // CreateConstructed tests the pointer as well as the code for that reason.
  return static_cast<ruk::IObjectFactory*>(classObject.p)->CreateInstance(locator, iid, out);
}

// Builds a cache and a plain resolver, then has the cache combine them into the resolver that
// updates use. A failure is traced and start-up goes on: with m_dnsResolver null, GetRealAddress
// returns the registry text unresolved.
void GnxProxy::InitDnsResolver() {
  Trace(g_root, 400, GNX_LINE("InitDnsResolver", "Creating CachedDnsResolver..."));
  auto* locator = static_cast<ruk::IServiceLocator*>(velda::System(g_root)->PropertyGetPtr(velda::kPropServiceLocator));
  if (!locator) {
    Trace(g_root, 300, GNX_LINE("InitDnsResolver", "Error: Service Locator is not available"));
    return;
  }
  // This holder and the one for the plain resolver release their references when the method
  // returns. Only the combined resolver is kept.
  RukRef<dns::IDnsResolverCache> cache;
  if (!CreateConstructed<dns::IDnsResolverCacheConstructor>(locator, dns::kClsidDnsResolverCache, "DnsResolverCache",
                                                            cache, [](dns::IDnsResolverCacheConstructor* constructor) {
                                                              const uint32_t zeros[6] = {};
                                                              return constructor->Construct(zeros);
                                                            }))
    return;
  RukRef<dns::IDnsResolver> plain;
  if (!CreateConstructed<dns::IDnsResolverConstructor>(
          locator, dns::kClsidDnsResolver, "DnsResolver", plain,
          [](dns::IDnsResolverConstructor* constructor) { return constructor->Construct(5000); }))
    return;
  dns::ICachedDnsResolver* cached = nullptr;
  const ruk::result_t r = cache.p->CreateCachedResolver(plain.p, &cached);
  if (ruk::Failed(r) || !cached) {
    // An object returned along with a failure code still carries a reference, which has to be
    // given back here.
    if (cached) cached->Release();
    m_dnsResolver.reset();
    Trace(g_root, 300, GNX_LINE("InitDnsResolver", "Cannot create CachedDnsResolver: %terr"),
          ruk::Failed(r) ? r : ruk::eNoInterface);
    return;
  }
  // Attach takes over the reference from CreateCachedResolver, so there is no Release on this
  // path.
  m_dnsResolver.Attach(cached);
  Trace(g_root, 400, GNX_LINE("InitDnsResolver", "Created successfully"));
}

// Writes the structure to the trace as it will be sent. For keys only the format and the size of
// the data are written, not the bytes, and that should stay so when fields are added.
void GnxProxy::TraceSettings(const gnx::GnxRoutesSettings& s) {
  Trace(g_root, 400, GNX_LINE("TraceGnxProxySettings", "ReplaceRoutes: %s"), s.ReplaceRoutes ? "Yes" : "No");
  Trace(g_root, 400, GNX_LINE("TraceGnxProxySettings", "CryptoKeys.size: %d"), static_cast<int>(s.CryptoKeys.size()));
  for (uint32_t i = 0; i < s.CryptoKeys.size(); ++i) {
    const gnx::GnxCryptoKey& key = s.CryptoKeys[i];
    Trace(g_root, 400,
          GNX_LINE("TraceGnxProxySettings",
                   "CryptoKey[%d]: Type: %d, Id: %d, Ctime: %d, TTL: %d, PubKeys.size: %d, PrivKeys.size: %d"),
          static_cast<int>(i), key.Type, key.Id, key.Ctime, key.TTL, static_cast<int>(key.PubKeys.size()),
          static_cast<int>(key.PrivKeys.size()));
    for (uint32_t j = 0; j < key.PubKeys.size(); ++j)
      Trace(g_root, 400, GNX_LINE("TraceGnxProxySettings", "CryptoKey[%d]: PubKeyData[%d]: Format: %d, Data.size: %d"),
            static_cast<int>(i), static_cast<int>(j), key.PubKeys[j].Format,
            static_cast<int>(key.PubKeys[j].Data.size()));
    for (uint32_t j = 0; j < key.PrivKeys.size(); ++j)
      Trace(g_root, 400, GNX_LINE("TraceGnxProxySettings", "CryptoKey[%d]: PrivKeyData[%d]: Format: %d, Data.size: %d"),
            static_cast<int>(i), static_cast<int>(j), key.PrivKeys[j].Format,
            static_cast<int>(key.PrivKeys[j].Data.size()));
  }
  // No count is traced for routes, so a trace without ServiceRoute lines means that the list was
  // empty, as with a status of 0 or 2.
  for (uint32_t i = 0; i < s.ServiceRoutes.size(); ++i) {
    const gnx::GnxServiceRoute& route = s.ServiceRoutes[i];
    Trace(g_root, 400,
          GNX_LINE("TraceGnxProxySettings", "ServiceRoute[%d]: Type: %s, Address: %s, Port: %d, Weight: %d"),
          static_cast<int>(i), route.Type.c_str(), route.Address.c_str(), static_cast<int>(route.Port), route.Weight);
  }
}

}  // namespace product_link

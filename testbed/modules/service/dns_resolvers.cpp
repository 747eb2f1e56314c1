/*
 * Implements the module's DNS objects, whose answers come from the shared state behind TheState().
 * NewDnsClass makes a resolver cache or a plain resolver; the cache wraps a plain resolver handed
 * to it in a cached one, and that cached resolver is what looks up hosts. Steps pass through
 * DnsStep, which takes the text to log and the key of an injectable failure.
 */
#include "testbed/modules/service/dns_resolvers.h"

#include <string>
#include <vector>

#include "ruk/object.h"
#include "testbed/modules/module_support.h"
#include "testbed/modules/service/service_state.h"

namespace qvr::testbed {
namespace {

// The DNS classes: the plain resolver, the cache and the cached resolver the
// cache makes around the plain one. They answer from the control's tables.
class DnsResolver : public dns::IDnsResolver, public dns::IDnsResolverConstructor {
 public:
  using Interfaces = ruk::InterfaceList<dns::IDnsResolver, dns::IDnsResolverConstructor>;
  ruk::result_t Construct(uint32_t value) override {
    // The logged text carries the value, as in "DnsResolver::Construct 5000", but the failure key
    // leaves it out, so one injected failure covers whatever value is passed.
    return TheState().DnsStep("DnsResolver::Construct " + std::to_string(value), "DnsResolver::Construct");
  }
};

class CachedDnsResolver : public dns::ICachedDnsResolver {
 public:
  using Interfaces = ruk::InterfaceList<dns::ICachedDnsResolver>;
  ~CachedDnsResolver() {
    if (plain_) plain_->Release();
  }
  // Takes a reference of its own, which the destructor gives back, so the plain resolver stays
  // alive as long as this object. Call it once, with a non-null resolver.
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
    // Addresses are appended, so entries already in the caller's vector stay; a negative result
    // has returned before this and leaves the vector untouched.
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
    // The step comes before the argument check, so a call with a null resolver is still logged and
    // an injected failure wins over eInvalidArgument.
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

}  // namespace

// Any id but the cache's gives a plain resolver, so callers must reject unknown ids first, as
// FactoryService::GetClassObject does.
ruk::IObject* NewDnsClass(uint32_t clsid) {
  return clsid == dns::kClsidDnsResolverCache
             ? static_cast<ruk::IObject*>(New<DnsResolverCache, dns::IDnsResolverCache>())
             : static_cast<ruk::IObject*>(New<DnsResolver, dns::IDnsResolver>());
}

}  // namespace qvr::testbed

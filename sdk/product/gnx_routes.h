// The product's GNX routing service and its DNS resolver classes, as the
// connector reaches them: the settings structure the routing service takes
// (routes to a GNX proxy, whether they replace the direct routes, and the
// keys that authenticate the proxy), the routing service itself (service
// 0x5550F316 of the product's remote locator), the object-factory service
// of the platform locator (0x0FF1D94D) and the three DNS classes made
// through it.
//
// Slots no one fixes are chosen here once: the factory service's slot 5
// (class id, out class factory), the cache constructor's slot 3 (a block of
// six 32-bit values), the resolver constructor's slot 3 (one 32-bit value),
// the cache's slot 3 (plain resolver, out cached resolver) and the cached
// resolver's slot 3 (host, parameter block, out address texts). The testbed
// implements exactly these declarations.
//
// Declarations only: each service's threading is its own; the structures
// belong to one thread at a time.
#pragma once

#include <cstdint>

#include "ruk/basic_string.h"
#include "ruk/interfaces.h"
#include "ruk/vector.h"

namespace gnx {

struct GnxServiceRoute {
  ruk::string8_t Type;     // "tcp" or "udp"
  ruk::string8_t Address;  // an IP address or a host name
  ruk::string8_t Reserved;
  uint16_t Port = 0;
  uint32_t Weight = 0;
};

struct GnxKeyData {
  uint32_t Format = 0;
  ruk::vector_t<uint8_t> Data;
};

struct GnxCryptoKey {
  uint32_t Type = 0;
  uint32_t Id = 0;
  uint32_t Ctime = 0;
  uint32_t TTL = 0;
  ruk::vector_t<GnxKeyData> PubKeys;
  ruk::vector_t<GnxKeyData> PrivKeys;
};

struct GnxRoutesSettings {
  ruk::vector_t<GnxServiceRoute> ServiceRoutes;
  bool ReplaceRoutes = false;
  ruk::vector_t<GnxCryptoKey> CryptoKeys;

  // Keys go before routes, as the product tears the structure down.
  ~GnxRoutesSettings() {
    CryptoKeys.clear();
    ServiceRoutes.clear();
  }
  GnxRoutesSettings() = default;
  GnxRoutesSettings(const GnxRoutesSettings&) = default;
  GnxRoutesSettings& operator=(const GnxRoutesSettings&) = default;
};

// The product's GNX routing service (remote locator, sub-id 0).
class IGnxRoutesSettings : public ruk::IObject {
 public:
  static constexpr ruk::iid_t IID = 0x5550F316u;
  // slot 3: the routes and keys to use from now on.
  virtual ruk::result_t SetSettings(const GnxRoutesSettings& settings) = 0;
};

}  // namespace gnx

namespace dns {

// The platform locator's object-factory service.
class IObjectFactoryService : public ruk::IObject {
 public:
  static constexpr ruk::iid_t IID = 0x0FF1D94Du;
  virtual ruk::result_t FactoryReserved3() = 0;  // 3
  virtual ruk::result_t FactoryReserved4() = 0;  // 4
  // slot 5: a new reference to the class factory of the class.
  virtual ruk::result_t GetClassObject(uint32_t clsid, ruk::IObject** out) = 0;
};

constexpr uint32_t kClsidDnsResolverCache = 0x89A14D89u;
constexpr uint32_t kClsidDnsResolver = 0xF092C894u;

// The block the cached resolver's resolve takes.
struct ResolveParams {
  uint32_t value;
  uint8_t flag;
};

class IDnsResolver : public ruk::IObject {
 public:
  static constexpr ruk::iid_t IID = 0xBD2CE545u;
};

class IDnsResolverConstructor : public ruk::IObject {
 public:
  static constexpr ruk::iid_t IID = 0x484154FFu;
  // slot 3
  virtual ruk::result_t Construct(uint32_t value) = 0;
};

class ICachedDnsResolver : public ruk::IObject {
 public:
  static constexpr ruk::iid_t IID = 0x3C1E0A57u;  // chosen here
  // slot 3: the addresses of the host, as texts.
  virtual ruk::result_t Resolve(const ruk::string16_t& host, const ResolveParams& params,
                                ruk::vector_t<ruk::string8_t>& out) = 0;
};

class IDnsResolverCache : public ruk::IObject {
 public:
  static constexpr ruk::iid_t IID = 0x4BC2DF50u;
  // slot 3: a cached resolver in front of the plain one.
  virtual ruk::result_t CreateCachedResolver(IDnsResolver* resolver, ICachedDnsResolver** out) = 0;
};

class IDnsResolverCacheConstructor : public ruk::IObject {
 public:
  static constexpr ruk::iid_t IID = 0x568DF0E9u;
  // slot 3
  virtual ruk::result_t Construct(const uint32_t (&values)[6]) = 0;
};

}  // namespace dns

// The local framework's memory-cache manager, a platform service reached
// through the framework root's service locator (the platform locator), and
// its settings face.
//
// Choices made here once: the settings are four 32-bit words, the second
// being the cache size in bytes; slot 3 writes them, slot 4 reads them.
//
// Threading: the platform may be called from any thread.
#pragma once

#include <cstdint>

#include "ruk/interfaces.h"

namespace memory_cache {

struct MemoryCacheSettings {
  uint32_t flags = 0;
  uint32_t cacheSize = 0;  // bytes
  uint32_t reserved2 = 0;
  uint32_t reserved3 = 0;
};
static_assert(sizeof(MemoryCacheSettings) == 16, "four 32-bit words");

// GetService(IID, 0) of the platform locator.
struct IMemoryCacheManager : ruk::IObject {
  static constexpr ruk::iid_t IID = 0xA574505Fu;

 protected:
  ~IMemoryCacheManager() = default;
};

// Asked of the manager with its QueryInterface.
struct IMemoryCacheManagerSettings : ruk::IObject {
  static constexpr ruk::iid_t IID = 0x9B94957Fu;
  // slot 3
  virtual ruk::result_t SetSettings(const MemoryCacheSettings& settings) = 0;
  // slot 4
  virtual ruk::result_t GetSettings(MemoryCacheSettings& settings) = 0;

 protected:
  ~IMemoryCacheManagerSettings() = default;
};

}  // namespace memory_cache

/*
 * Supplies the memory-cache manager as one of two classes, chosen at creation. The objects hold no
 * settings themselves: reads and writes go to the shared state, so every manager with settings
 * works on the same record.
 */
#include "testbed/modules/service/memory_cache_manager.h"

#include "ruk/object.h"
#include "testbed/modules/module_support.h"
#include "testbed/modules/service/service_state.h"

namespace qvr::testbed {
namespace {

// The memory-cache manager, with its settings face or (kWithoutSettings)
// without one.
class MemoryCacheManagerOnly : public memory_cache::IMemoryCacheManager {
 public:
  using Interfaces = ruk::InterfaceList<memory_cache::IMemoryCacheManager>;
};

class MemoryCacheManager : public memory_cache::IMemoryCacheManager, public memory_cache::IMemoryCacheManagerSettings {
 public:
  using Interfaces = ruk::InterfaceList<memory_cache::IMemoryCacheManager, memory_cache::IMemoryCacheManagerSettings>;
  ruk::result_t SetSettings(const memory_cache::MemoryCacheSettings& settings) override {
    return TheState().WriteMemoryCacheSettings(settings);
  }
  ruk::result_t GetSettings(memory_cache::MemoryCacheSettings& settings) override {
    return TheState().ReadMemoryCacheSettings(settings);
  }
};

}  // namespace

memory_cache::IMemoryCacheManager* NewMemoryCacheManager(bool withSettings) {
  // The choice is between classes because the interfaces an object answers follow from its class's
  // Interfaces list; without settings, IMemoryCacheManagerSettings is absent from that list, so a
  // query for it fails.
  return withSettings ? New<MemoryCacheManager, memory_cache::IMemoryCacheManager>()
                      : New<MemoryCacheManagerOnly, memory_cache::IMemoryCacheManager>();
}

}  // namespace qvr::testbed

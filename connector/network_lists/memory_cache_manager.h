// CMemoryCacheManager: the network list's hold on the local framework's
// memory-cache manager (a platform service of the framework root's service
// locator). The first file operation after integration start gets the
// manager and sets its cache size to 100 MiB; every later check does
// nothing, also when that first setting failed, so the size is set at most
// once per holder. Failures are traced only: the file operation goes on.
//
//   if (m_pMemoryCacheManager) m_pMemoryCacheManager->CheckOrUpdateMemoryCacheSettings();
//
// Threading: agent threads; no lock (the agent calls the network list from
// one thread at a time).
#pragma once

#include "ruk/objptr.h"
#include "sdk/product/memory_cache.h"
#include "sdk/velda/results.h"

class CMemoryCacheManager {
 public:
  static constexpr uint32_t kCacheSize = 0x6400000;  // 104,857,600 bytes

  // 0 at once when the manager is held; else the result of the last step.
  velda::result_t CheckOrUpdateMemoryCacheSettings();

 private:
  ruk::objptr_t<memory_cache::IMemoryCacheManager> m_pManager;
};

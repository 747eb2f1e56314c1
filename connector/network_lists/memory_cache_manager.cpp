/*
 * Finds the memory-cache manager through the root's service locator, then reads its settings,
 * replaces the cache size and writes them back. A failing step ends the call with its result, and
 * a manager already held ends it at the start.
 */
#include "connector/network_lists/memory_cache_manager.h"

#include "common/records/framework_binding.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/object.h"
#include "sdk/velda/root.h"

velda::result_t CMemoryCacheManager::CheckOrUpdateMemoryCacheSettings() {
  if (m_pManager) return velda::kOk;
  auto* locator =
      g_root != nullptr
          ? static_cast<ruk::IServiceLocator*>(velda::System(g_root)->PropertyGetPtr(velda::kPropServiceLocator))
          : nullptr;
  velda::result_t result = velda::kErrNoServiceLocator;
  if (locator != nullptr) {
    result = locator->GetService(memory_cache::IMemoryCacheManager::IID, 0, m_pManager.VoidRef());
    // A success without a pointer is turned into an error, so the code below can call through
    // m_pManager.
    if (velda::Succeeded(result) && !m_pManager) result = velda::kErrNotFound;
  }
  if (velda::Failed(result)) {
    // With the holder empty, the next call repeats the lookup; a failure further down keeps the
    // manager and is not retried.
    m_pManager.reset();
    Trace(g_root, 300,
          "[CMemoryCacheManager::CheckOrUpdateMemoryCacheSettings]. Failed to get IMemoryCacheManager. Error = %terr",
          result);
    return result;
  }
  ruk::objptr_t<memory_cache::IMemoryCacheManagerSettings> settings;
  result = m_pManager->QueryInterface(memory_cache::IMemoryCacheManagerSettings::IID, settings.VoidRef());
  if (velda::Succeeded(result) && !settings) result = velda::kErrInterfaceNotSupported;
  if (velda::Failed(result)) {
    Trace(g_root, 300,
          "[CMemoryCacheManager::CheckOrUpdateMemoryCacheSettings]. Failed to get IMemoryCacheManagerSettings. Error = "
          "%terr",
          result);
    return result;
  }
  // Zeroed whole: whatever the read leaves alone is written back as 0, never
  // as stack bytes.
  memory_cache::MemoryCacheSettings values{};
  result = settings->GetSettings(values);
  if (velda::Failed(result)) {
    Trace(g_root, 300,
          "[CMemoryCacheManager::CheckOrUpdateMemoryCacheSettings]. Failed to get MemoryCacheSettings. Error = %terr",
          result);
    return result;
  }
  // Only the size is replaced; the other fields go back as GetSettings left them.
  values.cacheSize = kCacheSize;
  result = settings->SetSettings(values);
  if (velda::Failed(result))
    Trace(g_root, 300,
          "[CMemoryCacheManager::CheckOrUpdateMemoryCacheSettings]. Failed to set MemoryCacheSettings. Error = %terr",
          result);
  return result;
}

// The product link's keeping of the administration server's custom
// application categories: the agent's section as a blob in the settings
// base (CustomCategories) and in the settings cache, the section rebuilt
// from it, and the merge into an application-control policy. See
// custom_category_cache.h for the lock and custom_categories.h for the
// conversion.
#include "connector/product_link/custom_category_cache.h"

#include <cstring>

#include "common/barriers.h"
#include "common/converter.h"
#include "common/lock.h"
#include "common/records/app_control_records.h"
#include "common/records/framework_binding.h"
#include "common/records/profile_records.h"
#include "common/records/ser_obj.h"
#include "common/sdk_ptr.h"
#include "connector/product_link/custom_categories.h"
#include "sdk/velda/root.h"

namespace product_link {

bool CustomCategoryCache::Cache(ZQPAR::Params* section) {
  // Serialized before the member is touched: an agent SDK error (which the
  // caller gets) leaves the blob the agent gave before.
  SdkPtr<ZQSTD::MemoryChunk> chunk;
  ZQPAR_SerializeToMemory2(ZQPAR_MEMORY_FORMAT_2, section, chunk.Receive());
  const auto* bytes = chunk ? static_cast<const uint8_t*>(chunk->GetDataPtr()) : nullptr;
  const uint32_t size = bytes != nullptr ? static_cast<uint32_t>(chunk->GetDataSize()) : 0;

  // Built aside, stored, and swapped into the member only once stored: a
  // blob that cannot be held or stored leaves the member, and so the next
  // read, as it was. Store and swap under one hold, so two agent threads
  // caching at once keep what they stored last.
  cYvCategories aside;
  velda::result_t result = velda::kOk;
  if (aside.YvCategories.reserve(size) < 0) {
    result = velda::kErrNotCreated;
  } else {
    for (uint32_t i = 0; i < size; ++i) aside.YvCategories.push_back(&bytes[i]);
  }
  qvr::LockGuard guard(m_lock);
  if (velda::Succeeded(result)) {
    cSerObj<cYvCategories> copy;
    result = copy.assign(&aside) && copy.get() != nullptr
                 ? g_root->RecordStoreToRegistry(copy.get(), 0xFFFFFFFFu, m_settingsCache.get(), 0)
                 : velda::kErrNotCreated;
  }
  if (velda::Failed(result)) {
    Trace(g_root, 300,
          "CON\tCProductConnector::CacheYvCustomCategories. Can't serialize Yv Custom Categories, error code = %terr",
          result);
    return false;
  }
  m_blob.YvCategories.swap(aside.YvCategories);
  return true;
}

bool CustomCategoryCache::Serialize(ZQPAR::Params** out) {
  std::vector<uint8_t> blob;
  {
    qvr::LockGuard guard(m_lock);
    // The member holds what was stored last; only after a restart is the
    // stored copy read back into it.
    if (m_blob.YvCategories.empty()) {
      cSerializable* loaded = nullptr;
      velda::result_t result =
          m_settingsCache.get() != nullptr
              ? g_root->RecordLoadFromRegistry(&loaded, m_settingsCache.get(), 0, cYvCategories::eSerId)
              : velda::kErrObjectNotFound;
      if (velda::Succeeded(result) && (loaded == nullptr || !loaded->IsBasedOn(cYvCategories::eSerId)))
        result = velda::kErrTypeMismatch;
      if (velda::Failed(result)) {
        Trace(g_root, 300,
              "CON\tCProductConnector::SerializeYvCustomCategories. Can't serialize YvCustomCategories, error code = "
              "%terr",
              result);
        if (loaded != nullptr) g_root->RecordDestroy(loaded);
        return false;
      }
      m_blob.YvCategories.assign(static_cast<cYvCategories*>(loaded)->YvCategories);
      g_root->RecordDestroy(loaded);
    }
    blob.assign(m_blob.YvCategories.begin(), m_blob.YvCategories.end());
  }
  if (blob.empty()) return false;
  return qvr::barriers::ReportAgentError(QVR_HERE, "ADM\t%ws", false, [&] {
    SdkPtr<ZQSTD::MemoryChunk> chunk;
    ZQSTD_AllocMemoryChunk(static_cast<unsigned long>(blob.size()), chunk.Receive());
    std::memcpy(chunk->GetDataPtr(), blob.data(), blob.size());
    long format = ZQPAR_MEMORY_FORMAT_2;
    SdkPtr<ZQPAR::Params> rebuilt;
    ZQPAR_DeserializeFromMemory2(chunk->GetDataPtr(), chunk->GetDataSize(), &format, rebuilt.Receive());
    if (!rebuilt) return false;
    *out = rebuilt.Detach();
    return true;
  });
}

bool CustomCategoryCache::Update(cCfgEx* config) {
  if (config == nullptr) return false;
  cSerializable* held = config->settings.get();
  if (held == nullptr || !held->IsBasedOn(cEntAppControlPolicySettings::eSerId)) {
    Trace(g_root, 300, "CON\tCProductConnector::UpdateCustomCategories failed to get cEntAppControlPolicySettings");
    return false;
  }
  auto* policy = static_cast<cEntAppControlPolicySettings*>(held);
  SdkPtr<ZQPAR::Params> section;
  if (!Serialize(section.Receive())) {
    Trace(g_root, 500, "ADM\tCProductConnector::UpdateCustomCategories. No any Yv custom categories are available.");
  } else {
    ZQParams::Trace(L"YvCc", L"YvCc", section.get());
  }
  // The section is converted (errors traced, what came before kept), the
  // built-in categories follow, and the mandatory bit is copied.
  return ApplyCustomCategories(section.get(), *policy);
}

void CustomCategoryCache::Clear() {
  qvr::LockGuard guard(m_lock);
  m_blob.Clear();
}

}  // namespace product_link

// The administration server's custom application categories as the link
// keeps them: the agent's section serialized into one blob, held in memory
// and stored in the link's settings cache, rebuilt as Params, and merged
// with the built-in categories into an application-control policy
// (custom_categories.h holds the conversion).
//
// The blob is the CustomCategories field of the link's settings record, so
// the link hands it in; from then on only this component touches it, under
// its own lock. The settings cache is the link's, read at each store and
// load.
//
// Threading: agent threads, also several at once. The lock is a leaf, held
// across the store into and the load from the settings cache and never
// across a product or agent call: the Params are rebuilt from a copy once
// it is left.
//
// Lifetime: the blob is kept from the agent's last write; rebuilding and
// merging work from it, also when storing it failed. A stop empties it
// (Clear, once the settings cache is closed); after the next start the
// first read loads the stored blob back.
#pragma once

#include "common/framework_objects.h"
#include "common/lock.h"
#include "common/records/connector_settings.h"
#include "sdk/agent/zqpar.h"

class cCfgEx;

namespace product_link {

class CustomCategoryCache {
 public:
  CustomCategoryCache(cYvCategories& blob, const AutoObject& settingsCache)
      : m_blob(blob), m_settingsCache(settingsCache) {}
  CustomCategoryCache(const CustomCategoryCache&) = delete;
  CustomCategoryCache& operator=(const CustomCategoryCache&) = delete;

  // True when the blob was stored; an agent SDK error of the serialization
  // passes to the caller, the blob then unchanged.
  bool Cache(ZQPAR::Params* section);
  // True and a new Params in *out (untouched otherwise) when a non-empty
  // blob could be read back.
  bool Serialize(ZQPAR::Params** out);
  // True when the configuration's settings record is the application-control
  // policy and its categories were replaced.
  bool Update(cCfgEx* config);
  void Clear();

 private:
  cYvCategories& m_blob;  // under m_lock
  const AutoObject& m_settingsCache;
  qvr::Lock m_lock;
};

}  // namespace product_link

// CPolicySettingsSynchronizerImpl: the agent's ZQCONN::SettingsSynchronizer
// for the policy the administration server imposes, with its embedded
// ZQCONN::SettingsModifier. A section is a node of the product's policy
// tree (cCfgEx), found by its component's type name and converted with
// PolicyTreeConverter.
//
// Two sections name no policy: ".ZQCONN_GNX_SECTION" is served by the
// product link's GNX proxy cache, ".ZQCONN_APP_CUSTOM_CAT_SECTION" by the
// custom-category cache, which is also merged into the application-control
// policy. The category cache is the product link's, reached through
// PolicyCategoryCache (a test may set one of its own). The four
// profiles with issues are answered from what their last write returned
// until the section is deleted.
//
// The modifier lives and dies with the synchronizer; its own reference count
// never frees anything.
//
// Threads: one agent thread at a time (plain reference counts and cache).
// Every section operation ends in the agent barrier.
#pragma once

#include "connector/entry/agent_object.h"
#include "connector/settings/policy_tree_conversion.h"
#include "connector/settings/section_params_cache.h"

// The custom-category cache of the product link, as the policy sections use it.
class PolicyCategoryCache : public CustomCategoriesMerger {
 public:
  // The section's categories kept (and saved); false when they cannot be.
  virtual bool CacheYvCustomCategories(ZQPAR::Params* section) = 0;
  // The kept categories rebuilt into *out; false when none are kept or they
  // cannot be read.
  virtual bool SerializeYvCustomCategories(ZQPAR::Params** out) = 0;

 protected:
  ~PolicyCategoryCache() = default;
};

class CPolicySettingsModifierImpl : public ZQSTD::ZQBaseImpl<ZQCONN::SettingsModifier, 0> {
 public:
  CPolicySettingsModifierImpl() = default;

  // Counts only: the owner's memory is not this object's to free, so the
  // count stops at 0 however often the agent releases it.
  long Release() override;
  bool QueryInterface(const char* name, void** ppObject) override;
  void ModifySettings(ZQPAR::Params* modification) override;

 private:
  // Held by value in the policy synchronizer, which alone destroys it.
  friend class CPolicySettingsSynchronizerImpl;
  ~CPolicySettingsModifierImpl() override = default;
};

class CPolicySettingsSynchronizerImpl : public CSettingsSynchronizerBaseImpl<ZQCONN::SettingsSynchronizer> {
 public:
  CPolicySettingsSynchronizerImpl() = default;

  bool QueryInterface(const char* name, void** ppObject) override;
  void GetSectionsList(ZQSTD::TYWSTRARR& sections) override;
  void GetSection(const wchar_t* section, long reserved, ZQPAR::Params** params) override;
  void PutSection(const wchar_t* section, ZQPAR::Params* params, ZQPAR::Params** unused) override;
  bool DeleteSection(const wchar_t* section) override;

  CPolicySettingsModifierImpl& Modifier() { return m_modifier; }
  // Borrowed, in place of the product link's; null: the link's again.
  void SetCategoryCache(PolicyCategoryCache* cache) { m_categories = cache; }

  // The node into *out (created when null; the first failed result of its
  // conversion, or 0) and the input into the node, with the product link's
  // controller and category merge.
  int32_t CfgExToParams(const cCfgEx& node, ZQPAR::Params** out) const;
  void ParamsToCfgEx(ZQPAR::Params* input, cCfgEx& node) const;

 private:
  // The product link's category cache, through the link held at the call.
  class LinkCategoryCache final : public PolicyCategoryCache {
   public:
    explicit LinkCategoryCache(const CPolicySettingsSynchronizerImpl& owner) : m_owner(owner) {}
    bool CacheYvCustomCategories(ZQPAR::Params* section) override;
    bool SerializeYvCustomCategories(ZQPAR::Params** out) override;
    bool UpdateCustomCategories(cCfgEx& node) override;

   private:
    const CPolicySettingsSynchronizerImpl& m_owner;
  };

  PolicyCategoryCache* Categories() const;
  PolicyTreeConverter Converter() const;
  // A node of the section's component type read from the product: 1186
  // with the Task Manager alive, else 1195, when it cannot be.
  void ReadNode(cCfgEx& node) const;
  void PutCustomCategories(const wchar_t* section, ZQPAR::Params* params);

  CPolicySettingsModifierImpl m_modifier;
  SectionParamsCache m_paramsCache;
  PolicyCategoryCache* m_categories = nullptr;
  mutable LinkCategoryCache m_linkCategories{*this};

 protected:
  // Only Release destroys it.
  ~CPolicySettingsSynchronizerImpl() override = default;
};

/*
 * Serves the agent's policy sections by translating each into a typed node of the product's policy
 * tree, or into one of two caches. A read builds a node, has the product fill it and converts it
 * to Params; a write converts the other way, sends the node and hands back what is left of the
 * input. Section calls take the product link first, because the helpers use m_pConnector
 * unchecked. Profiles with issues also go through m_paramsCache, which a write fills, a read
 * prefers and a delete empties.
 */
#include "connector/entry/policy_settings_synchronizer.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "common/barriers.h"
#include "common/converter.h"
#include "common/converter_reading.h"
#include "common/records/framework_binding.h"
#include "common/reference_address.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/product_link/product_connector.h"
#include "connector/product_link/section_code_maps.h"

namespace {

// Bit 8 is common to the three masks: a node read or write uses 9, which is 8 + 1, and a delete
// uses 0x200000 + 8. The mask given to a cCfgEx goes to the product with it, so the same call
// behaves differently by mask alone.
constexpr uint32_t kListMask = 8;
constexpr uint32_t kNodeMask = 9;
constexpr uint32_t kDeleteMask = 0x200008;
constexpr wchar_t kGnxSection[] = L".ZQCONN_GNX_SECTION";
constexpr wchar_t kCustomCategoriesSection[] = L".ZQCONN_APP_CUSTOM_CAT_SECTION";
constexpr wchar_t kContainerType[] = L"ZQPRSS_TASKS_POLICY";
constexpr wchar_t kValueName[] = L"ZQPRSS_Val";

// Exact and case-sensitive, so a special section spelled in another case is handled as an ordinary
// one. Neither pointer may be null; the section calls reject a null name before they get here.
bool SameName(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b) == 0; }

// The node's type is the section's component; a section outside the table
// leaves it empty, which the product takes for the whole policy. False when
// the framework did not copy the type: the product would be asked for the
// whole policy in place of the section's node.
bool PrepareNode(cCfgEx& node, const wchar_t* section) {
  const char* type = SectionNameToComponentName(section);
  if (type == nullptr) return true;
  // For the check below the narrow name is widened one char to one wchar_t, which is dependable
  // only for ASCII component names.
  node.type = type;
  // Compared here, not by the framework, which may fail this too.
  return std::wstring(type, type + std::strlen(type)) == node.type.c_str();
}

}  // namespace

long CPolicySettingsModifierImpl::Release() { return ReleaseWithoutDelete(m_refCount); }

bool CPolicySettingsModifierImpl::QueryInterface(const char* name, void** ppObject) {
  return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::SettingsModifier", this}});
}

// A modification handed in here is dropped: neither the product nor the cache sees it. Sections
// change through PutSection and DeleteSection.
void CPolicySettingsModifierImpl::ModifySettings(ZQPAR::Params*) {}

bool CPolicySettingsSynchronizerImpl::QueryInterface(const char* name, void** ppObject) {
  // The modifier is handed out from inside this object but has its own m_refCount, so releasing it
  // leaves the synchronizer's count alone.
  return QueryInterfaceByName(
      name, ppObject,
      {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::SettingsSynchronizer", this}, {"ZQCONN::SettingsModifier", &m_modifier}});
}

// This and the two methods below read the owner's m_pConnector at each call, so a link set or
// cleared after construction is noticed. Without a link they answer false, which callers treat
// like a failed cache operation.
bool CPolicySettingsSynchronizerImpl::LinkCategoryCache::CacheYvCustomCategories(ZQPAR::Params* section) {
  return m_owner.m_pConnector != nullptr && m_owner.m_pConnector->CacheYvCustomCategories(section);
}

bool CPolicySettingsSynchronizerImpl::LinkCategoryCache::SerializeYvCustomCategories(ZQPAR::Params** out) {
  return m_owner.m_pConnector != nullptr && m_owner.m_pConnector->SerializeYvCustomCategories(out);
}

bool CPolicySettingsSynchronizerImpl::LinkCategoryCache::UpdateCustomCategories(cCfgEx& node) {
  return m_owner.m_pConnector != nullptr && m_owner.m_pConnector->UpdateCustomCategories(&node);
}

// A cache set through SetCategoryCache wins; otherwise the link's adapter is used. The result is
// not null, so callers use it unchecked.
PolicyCategoryCache* CPolicySettingsSynchronizerImpl::Categories() const {
  return m_categories != nullptr ? m_categories : &m_linkCategories;
}

// Built anew for each conversion, so it works with the link of that moment. Without a link the
// converter gets no category cache either, even if one was set.
PolicyTreeConverter CPolicySettingsSynchronizerImpl::Converter() const {
  return PolicyTreeConverter(m_pConnector, m_pConnector != nullptr ? Categories() : nullptr);
}

int32_t CPolicySettingsSynchronizerImpl::CfgExToParams(const cCfgEx& node, ZQPAR::Params** out) const {
  return Converter().CfgExToParams(node, out);
}

void CPolicySettingsSynchronizerImpl::ParamsToCfgEx(ZQPAR::Params* input, cCfgEx& node) const {
  Converter().ParamsToCfgEx(input, node);
}

void CPolicySettingsSynchronizerImpl::GetSectionsList(ZQSTD::TYWSTRARR& sections) {
  qvr::barriers::RaiseToAgent([&] {
    // The agent's reference can still be a null pointer underneath, and a compiler may assume that
    // a plain address-of is not null, hence the helper.
    if (qvr::ReferenceAddress(sections) == nullptr) QVR_RAISE_INVALID_ARGUMENT("sections");
    const auto linkHold = RequireProductLink();
    // No type is set, so the product answers for the whole policy, and the root's direct children
    // are the sections.
    cCfgEx root(kListMask);
    if (!m_pConnector->GetProfileInfo(nullptr, &root)) {
      Trace(g_root, 300, "CON\t[CPolicySettingsSynchronizerImpl::GetSectionsList] failed.");
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_PRODUCT_UNAVAILABLE);
    }
    std::vector<std::wstring> names;
    // A child without a name still gets an entry, as an empty string, so the list keeps the
    // product's count: three children with one unnamed give three entries.
    for (const cCfgEx& child : root.children)
      names.emplace_back(child.name.m_buffer != nullptr ? child.name.c_str() : L"");
    WStringVectorToSdkArray(names, sections);
    Trace(g_root, 400, "CON\tPolicy::GetSectionsList. sections: %d (%S)", static_cast<int>(sections.count),
          JoinStringArray(sections).c_str());
  });
}

void CPolicySettingsSynchronizerImpl::ReadNode(cCfgEx& node) const {
  // The Task Manager is asked only after a failed read, to tell a section the product lacks from a
  // product that cannot answer. The link must already be held.
  if (m_pConnector->GetProfileInfo(nullptr, &node)) return;
  QVR_RAISE_AGENT_ERROR(m_pConnector->IsTaskManagerAlive() ? ZQSTDERR_OBJECT_NOT_FOUND : ZQSTDERR_PRODUCT_UNAVAILABLE);
}

void CPolicySettingsSynchronizerImpl::GetSection(const wchar_t* section, long, ZQPAR::Params** params) {
  qvr::barriers::RaiseToAgent([&] {
    if (section == nullptr) QVR_RAISE_INVALID_ARGUMENT("section");
    if (params == nullptr) QVR_RAISE_INVALID_ARGUMENT("params");
    Trace(g_root, 400, "CON\tPolicy::GetSection. %S", section);
    const auto linkHold = RequireProductLink();
    // This follows RequireProductLink, so even an answer from the cache needs a link. A hit
    // returns a clone and skips the product; a miss goes on to the normal read.
    if (IsProfileWithIssues(section)) {
      Trace(g_root, 400, "CON\tPolicy::GetSection: Profile with issues detected");
      if (ZQPAR::Params* cached = m_paramsCache.Find(section)) {
        Trace(g_root, 400, "CON\tPolicy::GetSection: Using cache");
        cached->Clone(params);
        return;
      }
      Trace(g_root, 400, "CON\tPolicy::GetSection: Cache not found");
    }
    cCfgEx node(kNodeMask);
    if (!PrepareNode(node, section)) QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
    // Read for the special sections too: an unreadable policy ends them alike.
    ReadNode(node);
    if (!SameName(section, kGnxSection) && !SameName(section, kCustomCategoriesSection)) {
      // Into the agent's own Params when it passed one; one made here is
      // handed out only whole. A part of the node is not the agent's policy.
      SdkPtr<ZQPAR::Params> made;
      // With a Params from the agent, into points at it and made stays empty, so the hand-over
      // below is skipped. With null, into points at made, which releases a partial result if the
      // conversion fails.
      ZQPAR::Params** into = *params != nullptr ? params : made.Receive();
      const int32_t converted = CfgExToParams(node, into);
      if (converted < 0) {
        Trace(g_root, 300, "CON\tPolicy::GetSection. %S failed. Error = %terr", section, converted);
        QVR_RAISE_AGENT_ERROR(ZQSTDERR_OPERATION_FAILED);
      }
      ZQParams::Trace(section, L"get_policy", *into);
      if (made) *params = made.Detach();
      return;
    }
    // The caches build a Params of their own; it replaces (and releases)
    // what the out-value held only once it is complete.
    SdkPtr<ZQPAR::Params> content;
    if (SameName(section, kGnxSection)) {
      Trace(g_root, 400, "CON\t[GNXProxy] Policy::GetSection. (%S)", section);
      // The node was readable by now, so a failure here means that the cache has no content to
      // give, and the agent is told that the section was not found.
      if (!m_pConnector->SerializeGnxProxySettings(content.Receive())) {
        Trace(g_root, 300, "CON\t[GNXProxy] Policy::GetSection. Can't serialize GNX proxy settings (not found)");
        QVR_RAISE_AGENT_ERROR(ZQSTDERR_OBJECT_NOT_FOUND);
      }
    } else if (!Categories()->SerializeYvCustomCategories(content.Receive())) {
      Trace(g_root, 300, "CON\tPolicy::GetSection. %S. Can't get Yv custom categories from cache", section);
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_OBJECT_NOT_FOUND);
    }
    ZQParams::Trace(section, L"get_policy", content.get());
    if (*params != nullptr) (*params)->Release();
    *params = content.Detach();
  });
}

// Only a failure to cache the categories is reported to the agent. Once they are cached, the write
// counts as done, and the steps that merge them into the application-control policy give up with
// at most a trace.
void CPolicySettingsSynchronizerImpl::PutCustomCategories(const wchar_t* section, ZQPAR::Params* params) {
  if (!Categories()->CacheYvCustomCategories(params)) {
    Trace(g_root, 300, "CON\tPolicy::PutSection: %S. Can't cache YV custom categories.", section);
    QVR_RAISE_AGENT_ERROR(ZQSTDERR_SECTION_WRITE_FAILED);
  }
  cCfgEx appControl(kNodeMask);
  appControl.type = L"appctl";
  if (!m_pConnector->GetProfileInfo(nullptr, &appControl)) return;
  // Set again after the read, so the node goes back with mask 9 whatever the read left in the
  // field.
  appControl.contentMask = kNodeMask;
  if (!Categories()->UpdateCustomCategories(appControl)) {
    Trace(g_root, 300, "CON\tPolicy::PutSection. Can't update new YV custom categories from cash.");
    return;
  }
  // The merged node is not sent by itself: it becomes the single child of a container node, whose
  // type tells the product which part of the policy is written. push_back may return null, and
  // then nothing is sent.
  cCfgEx container(kNodeMask);
  container.type = kContainerType;
  cCfgEx* child = container.children.push_back();
  if (child != nullptr) *child = appControl;
  if (child == nullptr || !m_pConnector->SetProfileInfo(nullptr, &container)) {
    Trace(g_root, 300,
          "CON\tPolicy::PutSection. Can't set new YV custom categories to ZQPRSS_TASKS_POLICY policy's section.");
  }
}

void CPolicySettingsSynchronizerImpl::PutSection(const wchar_t* section, ZQPAR::Params* params,
                                                 ZQPAR::Params** unused) {
  qvr::barriers::RaiseToAgent([&] {
    if (section == nullptr) QVR_RAISE_INVALID_ARGUMENT("section");
    if (params == nullptr) QVR_RAISE_INVALID_ARGUMENT("params");
    if (unused == nullptr) QVR_RAISE_INVALID_ARGUMENT("unused");
    const auto linkHold = RequireProductLink();
    Trace(g_root, 400, "CON\tPolicy::PutSection. %S", section);
    ZQParams::Trace(section, L"put_policy", params);
    // Taken before the conversion consumes the input: the cache answers
    // later reads with what the agent wrote, not with what no field took.
    SdkPtr<ZQPAR::Params> kept;
    if (IsProfileWithIssues(section)) params->Clone(kept.Receive());
    cCfgEx node(kNodeMask);
    // A node written without its type would replace the product's whole
    // policy with the section.
    if (!PrepareNode(node, section)) {
      Trace(g_root, 300, "CON\tPolicy::PutSection: %S. Can't set the section's type.", section);
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_SECTION_WRITE_FAILED);
    }
    // Runs for the two special sections as well, although their node is not sent; their caches
    // receive params as this conversion leaves it.
    ParamsToCfgEx(params, node);
    if (SameName(section, kGnxSection)) {
      Trace(g_root, 400, "CON\t[GNXProxy] Policy::PutSection. (%S)", section);
      if (!m_pConnector->CacheGnxProxySettings(params)) {
        Trace(g_root, 300, "CON\t[GNXProxy] Policy::PutSection. Can't cache GNX proxy settings");
        QVR_RAISE_AGENT_ERROR(ZQSTDERR_SECTION_WRITE_FAILED);
      }
      // Caching and queuing are separate steps: if queuing fails, the agent gets an error while
      // the new settings are already in the cache.
      if (!m_pConnector->EnqueueGnxProxySettingsUpdate()) {
        Trace(g_root, 300, "CON\t[GNXProxy] Policy::PutSection. Can't update GNX proxy settings");
        QVR_RAISE_AGENT_ERROR(ZQSTDERR_SECTION_WRITE_FAILED);
      }
    } else if (SameName(section, kCustomCategoriesSection)) {
      PutCustomCategories(section, params);
    } else if (!m_pConnector->SetProfileInfo(nullptr, &node)) {
      Trace(g_root, 300, "CON\tPolicy::PutSection: %S. Can't set profile info.", section);
      QVR_RAISE_AGENT_ERROR(ZQSTDERR_SECTION_WRITE_FAILED);
    }
    SdkPtr<ZQPAR::Params> content;
    // Groups emptied by the conversion are removed before the clone below, so that they do not
    // come back to the agent as unused settings. Without a value group there is nothing to prune.
    GetOrCreateSubParams(content.Receive(), kValueName, params, false);
    if (content) {
      ZQParams pruning(content.get(), ZQParams::kFlagPolicy);
      pruning.RemoveEmptySubParams();
    }
    // Cloned before the cache and the out-value change: if this raises, both stay as they were,
    // though the product may already have taken the write.
    SdkPtr<ZQPAR::Params> left;
    params->Clone(left.Receive());
    if (IsProfileWithIssues(section)) {
      Trace(g_root, 400, "CON\tPolicy::PutSection: Profile with issues detected. Cloning...");
      // The cache gets kept, the input as it came in, while the agent gets left, the remainder. If
      // the agent writes A and B and the conversion takes A, a later read answers A and B, and
      // *unused holds B.
      m_paramsCache.Store("Policy::PutSection", section, kept.get());
    }
    *unused = left.Detach();
  });
}

bool CPolicySettingsSynchronizerImpl::DeleteSection(const wchar_t* section) {
  return qvr::barriers::RaiseToAgent([&] {
    // Without a name the product would be told to delete a node of no type.
    if (section == nullptr) QVR_RAISE_INVALID_ARGUMENT("section");
    const auto linkHold = RequireProductLink();
    Trace(g_root, 400, "CON\tPolicy::DeleteSection. %S", section != nullptr ? section : L"");
    if (IsProfileWithIssues(section)) {
      Trace(g_root, 400, "CON\tPolicy::DeleteSection: Profile with issues detected.");
      if (m_paramsCache.Find(section) != nullptr)
        Trace(g_root, 400, "CON\tPolicy::DeleteSection: Releasing previous cache...");
      // Erased before the product is asked, so even after a failed delete the next read goes to
      // the product and not to the old copy.
      m_paramsCache.Erase(section);
      Trace(g_root, 400, "CON\tPolicy::DeleteSection: Cache erased.");
    }
    cCfgEx node(kDeleteMask);
    // A type that was not copied and a refusal by the product both come back as false, not as an
    // agent error; in the first case the product is not called.
    return PrepareNode(node, section) && m_pConnector->SetProfileInfo(nullptr, &node);
  });
}

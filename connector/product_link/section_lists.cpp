// The lists the synchronizers hand the agent: the settings sections, the
// task profiles, the localized display names of profiles, and the
// components to distribute.
#include <cwchar>
#include <string>
#include <vector>

#include "common/framework_text.h"
#include "common/lock.h"
#include "common/records/framework_binding.h"
#include "common/records/message_records.h"
#include "common/records/profile_records.h"
#include "common/sdk_text_helpers.h"
#include "connector/product_link/product_connector.h"
#include "connector/product_link/section_code_maps.h"

namespace {

constexpr uint32_t kClassLocalizedText = 0x54C1EC56;
constexpr uint32_t kIdLocalizedProfileName = 0xE8D6A742;
constexpr const wchar_t* kFixedSections[] = {L"Product", L"Protection", L"Ulvaris", L"ProcMon", L"TrafficMonitor"};
// Bit 0x1 of a profile's flags: the profile is listed.
constexpr uint32_t kListedFlag = 0x1;
// Field 5 of a profile that keeps it out of the task list.
constexpr int32_t kHiddenKind = 5;

std::wstring NameOf(const cProfileBase& profile) {
  return profile.name.empty() ? std::wstring() : profile.name.c_str();
}

}  // namespace

bool CProductConnector::GetSectionsList(int kind, ZQSTD::TYWSTRARR& out, const std::vector<std::wstring>* extras) {
  std::vector<std::wstring> names;
  if (kind == 0) {
    names.assign(std::begin(kFixedSections), std::end(kFixedSections));
  } else if (kind == 1) {
    cProfileEx tree(0);
    if (!QueryProfileInfo(nullptr, &tree)) return false;
    for (const cSerObj<cProfileEx>& holder : tree.profiles.list) {
      const cProfileEx* child = holder.get();
      if (child == nullptr) continue;
      if (child->name == "Protection" || child->name == "Controls") {
        // The groups stand for their components: each listed component is
        // a section of its own.
        for (const cSerObj<cProfileEx>& inner : child->profiles.list) {
          if (inner.get() != nullptr && (inner->flags & kListedFlag) != 0) names.push_back(NameOf(*inner.get()));
        }
      } else if (child->notATask == 0 && (child->flags & kListedFlag) != 0 && child->kind != kHiddenKind) {
        names.push_back(NameOf(*child));
      }
    }
  }
  if (extras != nullptr) names.insert(names.end(), extras->begin(), extras->end());
  WStringVectorToSdkArray(names, out);
  return true;
}

const wchar_t* CProductConnector::GetProfileLocalizedName(const cProfileBase& profile) {
  if (!profile.displayName.empty()) return profile.displayName.c_str();
  const std::wstring name = NameOf(profile);
  if (const wchar_t* found = m_localizedNames.Find(name)) return found;
  // Asked without the lock: the product's answer may take a while, and a
  // disconnect walks the cache meanwhile. Two threads asking at once both
  // ask; the first answer stays.
  // The product replaces the name by its localized form.
  cSerString request;
  request.text = name.c_str();
  SendRecordToProduct(kClassLocalizedText, kIdLocalizedProfileName, &request);
  const std::wstring localized = request.text.empty() ? std::wstring() : request.text.c_str();
  bool inserted = false;
  const wchar_t* stored = m_localizedNames.Insert(name, localized, &inserted);
  if (inserted && localized.empty()) {
    Trace(g_root, 350, "CON\tCProductConnector::GetProfileLocalizedName. Can't localize profile name: %S",
          name.c_str());
  }
  return stored;
}

void CProductConnector::GetComponentsToDistribute(std::vector<std::wstring>& out) {
  out.clear();
  cRecString expanded;
  if (velda::Failed(ExpandEnvironmentStringTo("%ComponentsToDistribute%", expanded))) expanded.clear();
  if (expanded.empty()) return;
  out = SplitString(expanded.c_str(), L";,");
}

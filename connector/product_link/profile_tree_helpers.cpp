#include "connector/product_link/profile_tree_helpers.h"

#include "common/records/framework_services.h"
#include "common/records/task_records.h"

namespace {

// The children of a profile: only a cProfileEx has any.
cProfileExList* ChildrenOf(cProfile& profile) {
  if (!profile.IsBasedOn(cProfileEx::eSerId)) return nullptr;
  return &static_cast<cProfileEx&>(profile).profiles;
}

const cProfileExList* ChildrenOf(const cProfile& profile) {
  if (!profile.IsBasedOn(cProfileEx::eSerId)) return nullptr;
  return &static_cast<const cProfileEx&>(profile).profiles;
}

// visit on the profile and, depth first in list order, on every profile
// below it; empty holders are passed over. Profile is cProfile or const
// cProfile.
template <class Profile, class Visit>
void ForEachProfile(Profile& profile, const Visit& visit) {
  visit(profile);
  if (auto* children = ChildrenOf(profile)) {
    for (auto& child : children->list) {
      if (child) ForEachProfile<Profile>(*child.get(), visit);
    }
  }
}

// The profile's settings record when it is task settings; else null.
cTaskSettings* TaskSettingsOf(const cProfile& profile) {
  cSerializable* settings = profile.cfg.settings.get();
  if (settings == nullptr || !settings->IsBasedOn(cTaskSettings::eSerId)) return nullptr;
  return static_cast<cTaskSettings*>(settings);
}

// The flag word a fresh record of serid starts with; 0 when none can be made.
uint32_t DefaultTaskSettingsFlag(uint32_t serid) {
  cSerObj<> fresh;
  if (fresh.Recreate(serid) < 0 || !fresh || !fresh->IsBasedOn(cTaskSettings::eSerId)) return 0;
  return static_cast<cTaskSettings*>(fresh.get())->flag;
}

}  // namespace

void ProfileExFromCfgEx(cProfileEx& target, const cCfgEx& source) {
  target.name = source.name;
  target.type = source.type;
  target.cfg = static_cast<const cCfg&>(source);
  for (const cCfgEx& node : source.children) {
    // The record is made before its holder is appended, so the list never
    // holds an empty holder.
    cSerializable* created = nullptr;
    if (qvr::records::CreateRecord(cProfileEx::eSerId, &created) < 0 || created == nullptr) continue;
    cSerObj<cProfileEx>* holder = target.profiles.list.push_back();
    if (holder == nullptr) {
      qvr::records::DestroyRecord(created);
      continue;
    }
    holder->m_ptr = static_cast<cProfileEx*>(created);
    ProfileExFromCfgEx(*holder->m_ptr, node);
  }
}

void UpdateProfileTreeFlags(cProfile& profile, uint32_t set, uint32_t clear) {
  ForEachProfile(profile, [&](cProfile& each) { each.cfg.contentMask = (each.cfg.contentMask | set) & ~clear; });
}

void ClearProfileTreePolicyMasks(cProfile& profile) {
  ForEachProfile(profile, [](cProfile& each) {
    cPolicySettings* levels[] = {&each.cfg, nullptr};
    cSerializable* settings = each.cfg.settings.get();
    if (settings != nullptr && settings->IsBasedOn(cPolicySettings::eSerId)) {
      levels[1] = static_cast<cPolicySettings*>(settings);
    }
    for (cPolicySettings* level : levels) {
      if (level == nullptr) continue;
      for (uint32_t& word : level->LockedFields) word = 0;
      for (uint32_t& word : level->MandatoriedFields) word = 0;
    }
  });
}

void SaveProfileTreeTaskSettingsFlags(const cProfile& profile, ProfileFlagMap& flags) {
  ForEachProfile(profile, [&](const cProfile& each) {
    if (const cTaskSettings* settings = TaskSettingsOf(each)) flags[each.name.c_str()] = settings->flag;
  });
}

void RestoreProfileTreeTaskSettingsFlags(cProfile& profile, const ProfileFlagMap& flags) {
  ForEachProfile(profile, [&](cProfile& each) {
    cTaskSettings* settings = TaskSettingsOf(each);
    if (settings == nullptr) return;
    const auto found = flags.find(each.name.c_str());
    settings->flag = found != flags.end() ? found->second : DefaultTaskSettingsFlag(settings->GetSerId());
  });
}

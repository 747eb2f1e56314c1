#include "connector/product_link/profile_tree_helpers.h"

#include "common/records/framework_binding.h"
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

// The walk ends here: profiles deeper are left as they are (traced once per
// walk).
void TraceTooDeep(const char* walker) {
  Trace(g_root, 300, "CON\t[%s] Profiles nested deeper than %u levels are left as they are", walker,
        kMaxProfileTreeDepth);
}

// visit on the profile and, depth first in list order, on every profile
// below it down to kMaxProfileTreeDepth levels; empty holders are passed
// over. False when a deeper profile was left out. Profile is cProfile or
// const cProfile.
template <class Profile, class Visit>
bool VisitTree(Profile& profile, const Visit& visit, uint32_t depth) {
  visit(profile);
  auto* children = ChildrenOf(profile);
  if (children == nullptr || children->list.empty()) return true;
  if (depth == kMaxProfileTreeDepth) return false;
  bool whole = true;
  for (auto& child : children->list) {
    if (child && !VisitTree<Profile>(*child.get(), visit, depth + 1)) whole = false;
  }
  return whole;
}

template <class Profile, class Visit>
void ForEachProfile(const char* walker, Profile& profile, const Visit& visit) {
  if (!VisitTree<Profile>(profile, visit, 0)) TraceTooDeep(walker);
}

bool CopyNodeTree(cProfileEx& target, const cCfgEx& source, uint32_t depth) {
  target.name = source.name;
  target.type = source.type;
  target.cfg = static_cast<const cCfg&>(source);
  if (source.children.size() == 0) return true;
  if (depth == kMaxProfileTreeDepth) return false;
  bool whole = true;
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
    if (!CopyNodeTree(*holder->m_ptr, node, depth + 1)) whole = false;
  }
  return whole;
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
  if (!CopyNodeTree(target, source, 0)) TraceTooDeep("ProfileExFromCfgEx");
}

void UpdateProfileTreeFlags(cProfile& profile, uint32_t set, uint32_t clear) {
  ForEachProfile("UpdateProfileTreeFlags", profile,
                 [&](cProfile& each) { each.cfg.contentMask = (each.cfg.contentMask | set) & ~clear; });
}

void ClearProfileTreePolicyMasks(cProfile& profile) {
  ForEachProfile("ClearProfileTreePolicyMasks", profile, [](cProfile& each) {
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
  ForEachProfile("SaveProfileTreeTaskSettingsFlags", profile, [&](const cProfile& each) {
    if (const cTaskSettings* settings = TaskSettingsOf(each)) flags[each.name.c_str()] = settings->flag;
  });
}

void RestoreProfileTreeTaskSettingsFlags(cProfile& profile, const ProfileFlagMap& flags) {
  ForEachProfile("RestoreProfileTreeTaskSettingsFlags", profile, [&](cProfile& each) {
    cTaskSettings* settings = TaskSettingsOf(each);
    if (settings == nullptr) return;
    const auto found = flags.find(each.name.c_str());
    settings->flag = found != flags.end() ? found->second : DefaultTaskSettingsFlag(settings->GetSerId());
  });
}

int32_t CfgExFromProfileEx(cCfgEx& node, const cProfileEx& profile) {
  node.Clear();
  static_cast<cCfg&>(node) = profile.cfg;
  int32_t result = node.name.assign(profile.name, 0, qvr::records::kWholeText);
  if (result >= 0) result = node.type.assign(profile.type, 0, qvr::records::kWholeText);
  for (const cSerObj<cProfileEx>& child : profile.profiles.list) {
    if (result < 0) break;
    if (!child) continue;
    cCfgEx* added = node.children.push_back();
    if (added == nullptr) return qvr::records::kErrNoStorage;
    result = CfgExFromProfileEx(*added, *child.get());
  }
  return result;
}

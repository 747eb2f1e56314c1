#include "testbed/velda/product/profile_tree.h"

#include <algorithm>
#include <cwchar>

#include "common/records/product_settings_records.h"
#include "common/records/profile_records.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/object_base.h"
#include "testbed/velda/product/policy_tree.h"
#include "testbed/velda/product/profile_content.h"

namespace velda::testbed {
namespace {

constexpr wchar_t kProductProfile[] = L"Product";
constexpr wchar_t kProtectionProfile[] = L"Protection";
constexpr uint32_t kRunningState = 0x300031;
// Bit 0 of the product's ready flags: set while the product is not ready.
constexpr uint32_t kNotReadyBit = 0x1;

struct TreeState {
  std::vector<ProductProfile> profiles;
  bool ready = true;
  uint32_t gnxProxyStatus = 0;
  bool settingsMissing = false;
  std::vector<ProfileWrite> writes;
  // The product-wide statistics' fixes text, and the anti-virus service's
  // statistics the "Ulvaris" profile carries (none while unset).
  std::wstring installedFixes;
  bool ndsStatistics = false;
  // Profiles read with policy masks set (locked word 0 = 1, mandatory word
  // 0 = 2), in their configuration and their settings record.
  std::vector<std::wstring> maskedProfiles;
  uint32_t basesDate = 0;
  uint32_t baseRecords = 0;
};

TreeState& State() {
  static auto* state = new TreeState;
  return *state;
}

ProductProfile Named(const wchar_t* name, uint32_t notATask, const wchar_t* parent = L"") {
  ProductProfile profile;
  profile.name = name;
  profile.parent = parent;
  profile.type = name;
  profile.state = kRunningState;
  profile.notATask = notATask;
  return profile;
}

void ResetTree() {
  TreeState& state = State();
  // The protection components are profiles of their own under "Protection".
  state.profiles = {Named(kProductProfile, 1), Named(kProtectionProfile, 1),
                    Named(L"FileProtection", 1, kProtectionProfile), Named(L"WebProtection", 1, kProtectionProfile)};
  state.ready = true;
  state.gnxProxyStatus = 0;
  state.settingsMissing = false;
  state.writes.clear();
  state.installedFixes.clear();
  state.ndsStatistics = false;
  state.maskedProfiles.clear();
}

StateHooks hooks(&ResetTree, nullptr);
const bool kDefaults = (ResetTree(), true);

ProductProfile* Find(const std::wstring& name) {
  auto& profiles = State().profiles;
  auto it = std::find_if(profiles.begin(), profiles.end(), [&](const ProductProfile& p) { return p.name == name; });
  return it == profiles.end() ? nullptr : &*it;
}

std::wstring NameOf(const cRecString& text) { return text.c_str(); }

// The product's settings record, whose ready flags say whether a connector
// may attach.
void FillProductSettings(cProfile& profile, bool ready) {
  if (State().settingsMissing) return;
  cBLSettings settings;
  settings.readyFlags = ready ? 0 : kNotReadyBit;
  settings.gnxProxyStatus = State().gnxProxyStatus;
  profile.cfg.settings.assign(&settings);
}

// The record's copy of a text goes through the framework, which may fail it
// or answer success without copying: the copy is checked by its content.
bool CopyText(cRecString& target, const std::wstring& text) {
  target = text.c_str();
  return text == target.c_str();
}

// False when a name could not be copied: a profile read with an empty or
// stale name is not the profile the table holds.
bool FillProfile(cProfileBase& record, const ProductProfile& profile) {
  if (!CopyText(record.type, profile.type) || !CopyText(record.name, profile.name) ||
      !CopyText(record.displayName, profile.displayName)) {
    return false;
  }
  record.state = profile.state;
  record.lastError = profile.lastError;
  record.flags = profile.flags;
  record.notATask = profile.notATask;
  record.kind = profile.kind;
  if (record.IsBasedOn(cProfile::eSerId)) static_cast<cProfile&>(record).field17 = profile.statisticsSerId;
  if (profile.name == kProductProfile && record.IsBasedOn(cProfile::eSerId))
    FillProductSettings(static_cast<cProfile&>(record), State().ready);
  FillProfileContent(record, profile);
  const auto& masked = State().maskedProfiles;
  if (record.IsBasedOn(cProfile::eSerId) && std::find(masked.begin(), masked.end(), profile.name) != masked.end()) {
    cCfg& cfg = static_cast<cProfile&>(record).cfg;
    cfg.LockedFields[0] = 1;
    cfg.MandatoriedFields[0] = 2;
    if (cSerializable* settings = cfg.settings.get()) {
      if (settings->IsBasedOn(cPolicySettings::eSerId)) {
        static_cast<cPolicySettings*>(settings)->LockedFields[0] = 1;
        static_cast<cPolicySettings*>(settings)->MandatoriedFields[0] = 2;
      }
    }
  }
  if (profile.name == L"Ulvaris" && State().ndsStatistics && record.IsBasedOn(cProfile::eSerId)) {
    cNDSStatistics statistics;
    statistics.stat1 = State().basesDate;
    statistics.stat5 = State().baseRecords;
    statistics.counters[0] = State().baseRecords;
    static_cast<cProfile&>(record).statistics.assign(&statistics);
  }
  return true;
}

// The copy of a tree keeps going when a child or a text cannot be copied:
// compared with what it was copied from, so a tree missing any part is
// reported rather than handed out.
bool SameTree(const cProfileEx& copy, const cProfileEx& source) {
  if (std::wcscmp(copy.type.c_str(), source.type.c_str()) != 0 ||
      std::wcscmp(copy.name.c_str(), source.name.c_str()) != 0 ||
      std::wcscmp(copy.displayName.c_str(), source.displayName.c_str()) != 0 ||
      copy.profiles.list.size() != source.profiles.list.size()) {
    return false;
  }
  for (uint32_t i = 0; i < source.profiles.list.size(); ++i) {
    const cSerObj<cProfileEx>& from = source.profiles.list[i];
    const cSerObj<cProfileEx>& to = copy.profiles.list[i];
    if (!from != !to || (from && !SameTree(*to.get(), *from.get()))) return false;
  }
  return true;
}

// `path` holds the names from the top ("") down to `parent`. The table takes
// any name and parent it is given, an empty name (which reads as the top
// level) or a profile named as its own parent among them: such a profile is
// read as a leaf where it is met, so the walk ends.
bool FillChildren(cProfileEx& node, const std::wstring& parent, std::vector<std::wstring>& path) {
  // Copies: filling a child may reach the framework, which takes the lock
  // again.
  const std::vector<ProductProfile> profiles = State().profiles;
  for (const ProductProfile& profile : profiles) {
    if (profile.parent != parent) continue;
    cProfileEx child(node.profileMask);
    if (!FillProfile(child, profile)) return false;
    if (std::find(path.begin(), path.end(), profile.name) == path.end()) {
      path.push_back(profile.name);
      const bool filled = FillChildren(child, profile.name, path);
      path.pop_back();
      if (!filled) return false;
    }
    cSerObj<cProfileEx>* slot = node.profiles.list.push_back();
    if (!slot || !slot->assign(&child) || !SameTree(*slot->get(), child)) return false;
  }
  return true;
}

void Record(int slot, const std::wstring& name, const cSerializable* record, uint32_t flags,
            velda::IObject* requester) {
  ProfileWrite write{};
  write.slot = slot;
  write.name = name;
  write.serid = record ? record->GetSerId() : 0;
  write.flags = flags;
  write.requester = requester;
  State().writes.push_back(write);
}

bool PolicyMasksClear(const cPolicySettings& level) {
  for (uint32_t word : level.LockedFields)
    if (word) return false;
  for (uint32_t word : level.MandatoriedFields)
    if (word) return false;
  return true;
}

bool ConfigurationMasksClear(const cCfg& cfg) {
  if (!PolicyMasksClear(cfg)) return false;
  const cSerializable* settings = cfg.settings.get();
  return !settings || !settings->IsBasedOn(cPolicySettings::eSerId) ||
         PolicyMasksClear(static_cast<const cPolicySettings&>(*settings));
}

std::wstring NodeShape(const cCfgEx& node, bool& clear) {
  clear = clear && ConfigurationMasksClear(node);
  std::wstring shape = NameOf(node.type) + L"/" + NameOf(node.name);
  if (node.children.empty()) return shape;
  shape += L"[";
  bool first = true;
  for (const cCfgEx& child : node.children) {
    shape += (first ? L"" : L",") + NodeShape(child, clear);
    first = false;
  }
  return shape + L"]";
}

std::wstring ProfileShape(const cProfile& profile, bool& clear) {
  clear = clear && ConfigurationMasksClear(profile.cfg);
  std::wstring shape = NameOf(profile.type) + L"/" + NameOf(profile.name);
  if (!profile.IsBasedOn(cProfileEx::eSerId)) return shape;
  const auto& children = static_cast<const cProfileEx&>(profile).profiles.list;
  if (children.empty()) return shape;
  shape += L"[";
  bool first = true;
  for (const cSerObj<cProfileEx>& child : children) {
    if (!child) continue;
    shape += (first ? L"" : L",") + ProfileShape(*child.get(), clear);
    first = false;
  }
  return shape + L"]";
}

void DescribeWrite(const cSerializable& record, ProfileWrite& write) {
  const cCfg* top = nullptr;
  if (record.IsBasedOn(cCfgEx::eSerId)) {
    const auto& node = static_cast<const cCfgEx&>(record);
    write.shape = NodeShape(node, write.policyMasksClear);
    top = &node;
  } else if (record.IsBasedOn(cProfile::eSerId)) {
    const auto& profile = static_cast<const cProfile&>(record);
    write.shape = ProfileShape(profile, write.policyMasksClear);
    top = &profile.cfg;
  }
  if (!top) return;
  write.contentMask = top->contentMask;
  write.settingsSerid = top->settings ? top->settings->GetSerId() : 0;
}

}  // namespace

result_t ReadProfile(const char* name, cSerializable* record) {
  if (!record) return kErrInvalidArgument;
  if (!name && record->IsBasedOn(cCfgEx::eSerId)) return ReadPolicy(record);
  if (!name && record->IsBasedOn(cBLStatistics::eSerId)) {
    StateGuard guard(StateLock());
    static_cast<cBLStatistics&>(*record).installedFixes = State().installedFixes.c_str();
    return kOk;
  }
  if (!name && record->IsBasedOn(cBLSettings::eSerId)) {
    StateGuard guard(StateLock());
    static_cast<cBLSettings&>(*record).readyFlags = State().ready ? 0 : kNotReadyBit;
    return kOk;
  }
  StateGuard guard(StateLock());
  if (!name) {
    if (!record->IsBasedOn(cProfileEx::eSerId)) return kErrNotSupported;
    auto& tree = static_cast<cProfileEx&>(*record);
    tree.profiles.Clear();
    std::vector<std::wstring> path{L""};
    return FillChildren(tree, L"", path) ? kOk : kErrOutOfMemory;
  }
  const ProductProfile* profile = Find(Widen(name, 0, kCodePageNarrow));
  if (!profile) return kErrNotFound;
  if (record->IsBasedOn(cTaskStatistics::eSerId)) {
    // The profile's statistics, as far as they are kept here.
    static_cast<cTaskStatistics&>(*record).field2 = profile->percent;
    return kOk;
  }
  // A settings record read by the profile's name gets the profile's settings.
  if (!record->IsBasedOn(cProfileBase::eSerId) && record->IsBasedOn(cTaskSettings::eSerId)) {
    const ProductProfile copy = *profile;
    return FillProfileContent(*record, copy);
  }
  if (!record->IsBasedOn(cProfileBase::eSerId)) return kErrNotSupported;
  const ProductProfile copy = *profile;
  if (!FillProfile(static_cast<cProfileBase&>(*record), copy)) return kErrOutOfMemory;
  if (record->IsBasedOn(cProfileEx::eSerId)) {
    auto& tree = static_cast<cProfileEx&>(*record);
    tree.profiles.Clear();
    std::vector<std::wstring> path{copy.name};
    if (!FillChildren(tree, copy.name, path)) return kErrOutOfMemory;
  }
  return kOk;
}

result_t WriteProfile(const char* name, const cSerializable* record, uint32_t flags, velda::IObject* requester) {
  if (!record || (!name && !record->IsBasedOn(cCfgEx::eSerId))) return kErrInvalidArgument;
  {
    StateGuard guard(StateLock());
    Record(3, name ? Widen(name, 0, kCodePageNarrow) : std::wstring(), record, flags, requester);
    DescribeWrite(*record, State().writes.back());
    if (name) {
      if (ProductProfile* profile = Find(Widen(name, 0, kCodePageNarrow))) TakeProfileContent(*profile, *record);
    }
  }
  // A policy node names no profile: the node's type says what is meant.
  return name ? kOk : WritePolicy(record);
}

result_t DeleteProfile(const char* name, velda::IObject* requester) {
  if (!name) return kErrInvalidArgument;
  StateGuard guard(StateLock());
  const std::wstring wide = Widen(name, 0, kCodePageNarrow);
  Record(6, wide, nullptr, 0, requester);
  if (!Find(wide)) return kErrNotFound;
  RemoveProfile(wide);
  return kOk;
}

result_t AddProfile(const cSerializable* profile, uint32_t flags, velda::IObject* requester) {
  if (!profile || !profile->IsBasedOn(cProfileBase::eSerId)) return kErrInvalidArgument;
  const auto& base = static_cast<const cProfileBase&>(*profile);
  StateGuard guard(StateLock());
  ProductProfile added;
  added.name = NameOf(base.name);
  added.type = NameOf(base.type);
  added.displayName = NameOf(base.displayName);
  added.state = base.state;
  added.lastError = base.lastError;
  added.flags = base.flags;
  added.notATask = base.notATask;
  added.kind = base.kind;
  TakeProfileContent(added, *profile);
  Record(9, added.name, profile, flags, requester);
  if (Find(added.name)) return kErrInvalidState;
  State().profiles.push_back(added);
  return kOk;
}

void SetProfilePolicyMasks(const std::wstring& name) {
  StateGuard guard(StateLock());
  State().maskedProfiles.push_back(name);
}

void SetInstalledFixes(const std::wstring& text) {
  StateGuard guard(StateLock());
  State().installedFixes = text;
}

void SetNdsStatistics(bool present, uint32_t basesDate, uint32_t baseRecords) {
  StateGuard guard(StateLock());
  State().ndsStatistics = present;
  State().basesDate = basesDate;
  State().baseRecords = baseRecords;
}

void SetProductReady(bool ready) {
  StateGuard guard(StateLock());
  State().ready = ready;
}

void SetGnxProxyStatus(uint32_t status) {
  StateGuard guard(StateLock());
  State().gnxProxyStatus = status;
}

void SetProductSettingsMissing(bool missing) {
  StateGuard guard(StateLock());
  State().settingsMissing = missing;
}

void SetProfile(const ProductProfile& profile) {
  StateGuard guard(StateLock());
  if (ProductProfile* existing = Find(profile.name))
    *existing = profile;
  else
    State().profiles.push_back(profile);
}

void SetProfileState(const std::wstring& name, uint32_t state, uint32_t lastError) {
  StateGuard guard(StateLock());
  if (ProductProfile* profile = Find(name)) {
    profile->state = state;
    profile->lastError = lastError;
  }
}

void RemoveProfile(const std::wstring& name) {
  StateGuard guard(StateLock());
  auto& profiles = State().profiles;
  // An empty parent is the top level, not the children of a nameless profile.
  profiles.erase(
      std::remove_if(profiles.begin(), profiles.end(),
                     [&](const ProductProfile& p) { return p.name == name || (!name.empty() && p.parent == name); }),
      profiles.end());
}

std::vector<ProductProfile> Profiles() {
  StateGuard guard(StateLock());
  return State().profiles;
}

void AddTaskProfiles() {
  for (const ProductProfile& profile : TaskProfiles()) SetProfile(profile);
}

std::vector<ProfileWrite> ProfileWrites() {
  StateGuard guard(StateLock());
  return State().writes;
}

}  // namespace velda::testbed

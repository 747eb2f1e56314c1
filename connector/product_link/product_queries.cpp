// The product's information for the agent: the bases information kept in
// the product's registry branch, each profile's statistics record, the
// completion of running tasks, and the live statistics put into the profile
// tree the application statistics hand on.
#include <cstring>

#include "common/converter.h"
#include "common/framework_objects.h"
#include "common/records/framework_binding.h"
#include "common/records/message_records.h"
#include "common/records/product_settings_records.h"
#include "common/records/profile_records.h"
#include "common/records/ser_walkers.h"
#include "connector/product_link/product_connector.h"
#include "ruk/result.h"
#include "sdk/product/remote_services.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/root.h"

namespace {

constexpr char kProductDataBranch[] = "HKEY_LOCAL_MACHINE\\Software\\OstrovanLab\\protected\\TRV10\\Data";
constexpr uint32_t kSeridBasesInfo = 0x220500;
constexpr uint32_t kNoStatistics = 0xFFFFFFFFu;
constexpr uint32_t kRunningState = 0x300031;
constexpr uint32_t kListedFlag = 0x1;
// Statistics types that report a vulnerability scan's progress.
constexpr uint32_t kSeridScanStatisticsA = 0xBF7E6000u;
constexpr uint32_t kSeridScanStatisticsB = 0x94806000u;
constexpr uint32_t kCompareFlags = 0x6000000;

bool Named(const cProfileBase& profile, const char* name) { return profile.name.Compare(name, kCompareFlags) == 0; }

// The tree's root when it carries the name, else its first direct child
// that does.
cProfileEx* FindProfile(cProfileEx& tree, const char* name) {
  // The search goes one level deep: a match further down the tree is not found, and the root wins
  // over a child of the same name.
  if (Named(tree, name)) return &tree;
  for (cSerObj<cProfileEx>& child : tree.profiles.list) {
    // List entries can be empty, so the pointer is tested before the name is read.
    if (child.get() != nullptr && Named(*child.get(), name)) return child.get();
  }
  return nullptr;
}

// Only a result of exactly 1 counts as yes.
bool BasedOn(uint32_t serid, uint32_t base) { return IsSerIdBasedOn(serid, base) == 1; }

}  // namespace

cSerializable* CProductConnector::GetBaseInfo() {
  velda::IObject* created = nullptr;
  velda::result_t r = CreateChildObject(g_root, &created, velda::kIidRegistry, velda::kKindRegistry);
  // Closed on every path.
  AutoObject registry(velda::Succeeded(r) ? created : nullptr);
  if (velda::Succeeded(r)) {
    // The path and the read-only flag are set before ObjectCreateDone completes the object. Each
    // step runs only if the one before succeeded, so r keeps the first failure for the trace. The
    // size passed includes the terminating NUL.
    r = velda::System(created)->PropertySetStr(nullptr, velda::kPropRegistryRootPath, kProductDataBranch,
                                               sizeof kProductDataBranch, velda::kCodePageNarrow);
  }
  if (velda::Succeeded(r)) r = velda::System(created)->PropertySetBool(velda::kPropRegistryReadOnly, 1);
  if (velda::Succeeded(r)) r = velda::System(created)->ObjectCreateDone();
  cSerializable* record = nullptr;
  if (velda::Succeeded(r)) r = g_root->RecordLoadFromRegistry(&record, created, 0, kSeridBasesInfo);
  // Success without a record is also a failure, traced as kErrNotCreated; a record left by a
  // failed load is destroyed here, since the caller only sees null.
  if (velda::Failed(r) || record == nullptr) {
    if (record != nullptr) g_root->RecordDestroy(record);
    Trace(g_root, 300, "CON\tCProductConnector::GetBaseInfo failed with error code (%terr)",
          velda::Failed(r) ? r : velda::kErrNotCreated);
    return nullptr;
  }
  return record;
}

// The returned pointer belongs to the profile's own statistics field, so the caller must not
// destroy it, unlike the record from GetBaseInfo. The next call for the same profile clears it.
cSerializable* CProductConnector::GetProfileStatistics(cProfile& profile) {
  profile.statistics.Clear();
  // Only a record of the profile's statistics type is read into: a default
  // or cleared profile names no type (0), and -1 names none at all.
  if (profile.field17 == kNoStatistics || velda::Failed(profile.statistics.Recreate(profile.field17)) ||
      profile.statistics.get() == nullptr) {
    profile.statistics.Clear();
    return nullptr;
  }
  const std::string name = profile.name.empty() ? std::string() : ConverterNarrowText(profile.name);
  // A failed read clears the freshly created record, so the profile never keeps one the product
  // did not fill.
  if (!GetProfileInfo(name.c_str(), profile.statistics.get())) {
    profile.statistics.Clear();
    return nullptr;
  }
  return profile.statistics.get();
}

int32_t CProductConnector::GetProfileCompletion(cProfile& profile) {
  // -1 means no completion to report. The listed flag is a single bit: flags 0x5 pass (0x5 & 0x1 =
  // 1), flags 0x4 do not. These checks come first, so idle profiles cost no call to the product.
  if (profile.notATask != 0 || (profile.flags & kListedFlag) == 0 || profile.state != kRunningState) return -1;
  const bool scanStatistics =
      BasedOn(profile.field17, kSeridScanStatisticsA) || BasedOn(profile.field17, kSeridScanStatisticsB);
  // A "vulscan" profile must name one of the two scan statistics types; profiles of other types go
  // on to the check on the record itself.
  if (!scanStatistics && profile.type == "vulscan") return -1;
  const cSerializable* statistics = GetProfileStatistics(profile);
  // This check makes the cast below valid: field2 is read only from a record based on
  // cTaskStatistics.
  if (statistics == nullptr || !statistics->IsBasedOn(cTaskStatistics::eSerId)) return -1;
  return static_cast<int32_t>(static_cast<const cTaskStatistics*>(statistics)->field2);
}

bool CProductConnector::FillProfileStatistics(cProfileEx& tree) {
  bool result = true;
  cProfileEx* protection = FindProfile(tree, "Protection");
  auto* statistics = static_cast<threats::IStatistics*>(m_threatStatistics.get());
  // A missing profile, missing statistics or a failed GetStatistics leaves the result true; only a
  // failed copy into the tree makes it false.
  if (protection != nullptr && statistics != nullptr) {
    cThreatStatistics adapter;
    if (ruk::Succeeded(statistics->GetStatistics(&adapter.m_info, 0, 0))) {
      if (!protection->statistics.assign(&adapter)) result = false;
    }
  }
  cProfileEx* product = FindProfile(tree, "Product");
  cSerializable* bases = GetBaseInfo();
  if (product != nullptr && bases != nullptr) {
    const bool copied = product->statistics.assign(bases);
    // The tree has its copy by now, so the record is destroyed before the result is looked at,
    // which frees it on the failure path too.
    g_root->RecordDestroy(bases);
    if (!copied) return false;
  } else if (bases != nullptr) {
    // Without a "Product" profile the record has no taker but still has to be given back to the
    // root.
    g_root->RecordDestroy(bases);
  }
  return result;
}

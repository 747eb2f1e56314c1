/*
 * Copies a task's content between a ProductProfile and the framework's records, one function for
 * each direction. Both public functions first ask the record for its type with IsBasedOn and only
 * then downcast, so a record of an unrelated type is left unchanged. The settings travel as a
 * serid plus a few mirrored values, and the schedule as raw bytes. The same offset and size serve
 * for taking and for filling, so what is taken from one record fits the next. TaskProfiles builds
 * ready-made entries in the same form.
 */
#include "testbed/velda/product/profile_content.h"

#include <cstring>

#include "common/records/app_control_records.h"
#include "common/records/hips_records.h"
#include "common/records/profile_records.h"
#include "common/records/task_records.h"
#include "common/records/updater_records.h"

namespace velda::testbed {
namespace {

// The schedule's own fields: everything after the record's header.
constexpr size_t kScheduleFieldsAt = offsetof(cTaskSchedule, mode);
// Runs to the end of the struct, trailing padding included. The bytes follow this build's layout
// of cTaskSchedule, so they mean something only to code compiled with the same definition.
constexpr size_t kScheduleFieldsSize = sizeof(cTaskSchedule) - kScheduleFieldsAt;

void FillSettings(cTaskSettings& settings, const ProductProfile& profile) {
  settings.flag = profile.settingsFlag;
  if (!settings.IsBasedOn(CHipsSettings::eSerId)) return;
  auto& hips = static_cast<CHipsSettings&>(settings);
  hips.words9[7] = profile.hipsWord108;
  hips.field10 = profile.hipsValue110;
  hips.words11[0] = profile.hipsWord118;
  hips.words11[1] = profile.hipsWord11C;
}

// With no usable settings record only the serid is cleared; the flag and Hips values keep what
// they held. Serid 0 is what FillProfileContent reads as "no settings".
void TakeSettings(ProductProfile& profile, const cSerializable* settings) {
  if (settings == nullptr || !settings->IsBasedOn(cTaskSettings::eSerId)) {
    profile.settingsSerid = 0;
    return;
  }
  // The record's own type is kept, not the base it was tested against, so that Recreate later
  // makes the same derived record.
  profile.settingsSerid = settings->GetSerId();
  profile.settingsFlag = static_cast<const cTaskSettings*>(settings)->flag;
  if (!settings->IsBasedOn(CHipsSettings::eSerId)) return;
  const auto& hips = static_cast<const CHipsSettings&>(*settings);
  profile.hipsWord108 = hips.words9[7];
  profile.hipsValue110 = hips.field10;
  profile.hipsWord118 = hips.words11[0];
  profile.hipsWord11C = hips.words11[1];
}

void TakeCfg(ProductProfile& profile, const cCfg& cfg) {
  TakeSettings(profile, cfg.settings.get());
  const char* fields = reinterpret_cast<const char*>(&cfg.schedule) + kScheduleFieldsAt;
  // The length is passed explicitly because the fields may contain zero bytes, which would end a
  // plain C string early.
  profile.schedule.assign(fields, kScheduleFieldsSize);
  profile.accountSet = cfg.runAs.field1;
  profile.accountName = cfg.runAs.account.c_str();
  profile.accountPassword = cfg.runAs.password.c_str();
}

ProductProfile Task(const wchar_t* name, const wchar_t* type, uint32_t settingsSerid) {
  ProductProfile profile;
  profile.name = name;
  profile.type = type;
  profile.state = 0x300031;
  profile.kind = 4;
  profile.settingsSerid = settingsSerid;
  profile.creationDate = 1700000000;
  return profile;
}

}  // namespace

result_t FillProfileContent(cSerializable& record, const ProductProfile& profile) {
  if (record.IsBasedOn(cTaskSettings::eSerId) && !record.IsBasedOn(cProfileBase::eSerId)) {
    // The record may be of the profile's settings type or derived from it. A plain cTaskSettings
    // read from a profile holding CHipsSettings is refused, since it has no room for the Hips
    // values.
    if (profile.settingsSerid == 0 || !record.IsBasedOn(profile.settingsSerid)) return kErrNotSupported;
    FillSettings(static_cast<cTaskSettings&>(record), profile);
    return kOk;
  }
  if (!record.IsBasedOn(cProfile::eSerId)) return kOk;
  auto& target = static_cast<cProfile&>(record);
  target.kind = profile.kind;
  target.noSchedule = profile.noSchedule;
  target.creationDate = profile.creationDate;
  // A new settings record has to exist before FillSettings can write into it. With serid 0 or a
  // failed Recreate, field16 is not touched and the rest of the profile is still filled.
  if (profile.settingsSerid != 0 && target.cfg.settings.Recreate(profile.settingsSerid) >= 0) {
    cSerializable* settings = target.cfg.settings.get();
    if (settings != nullptr && settings->IsBasedOn(cTaskSettings::eSerId))
      FillSettings(static_cast<cTaskSettings&>(*settings), profile);
    target.field16 = profile.settingsSerid;
  }
  // A profile that was never given a schedule holds an empty string, so the record keeps the
  // schedule it came with. The exact size match also keeps the copy within both buffers.
  if (profile.schedule.size() == kScheduleFieldsSize)
    std::memcpy(reinterpret_cast<char*>(&target.cfg.schedule) + kScheduleFieldsAt, profile.schedule.data(),
                kScheduleFieldsSize);
  target.cfg.runAs.field1 = profile.accountSet;
  target.cfg.runAs.account = profile.accountName.c_str();
  target.cfg.runAs.password = profile.accountPassword.c_str();
  return kOk;
}

// Name, type and state are not taken here; AddProfile copies those itself before calling. Flags
// come only from a whole profile, as the other two record kinds take the branches that never set
// them.
void TakeProfileContent(ProductProfile& profile, const cSerializable& record) {
  if (record.IsBasedOn(cProfile::eSerId)) {
    const auto& written = static_cast<const cProfile&>(record);
    profile.flags = written.flags;
    profile.kind = written.kind;
    profile.noSchedule = written.noSchedule;
    profile.creationDate = written.creationDate;
    TakeCfg(profile, written.cfg);
    return;
  }
  if (record.IsBasedOn(cCfg::eSerId)) {
    TakeCfg(profile, static_cast<const cCfg&>(record));
    return;
  }
  if (record.IsBasedOn(cTaskSettings::eSerId)) TakeSettings(profile, &record);
}

std::vector<ProductProfile> TaskProfiles() {
  std::vector<ProductProfile> tasks;
  ProductProfile hips = Task(L"Hips", L"hips", CHipsSettings::eSerId);
  hips.hipsWord108 = 86400;
  // The high half is 1 and the low half 2, so the value needs all 64 bits: cut to 32 it would read
  // as 2.
  hips.hipsValue110 = 0x100000002ull;
  hips.hipsWord118 = 1;
  hips.hipsWord11C = 30;
  tasks.push_back(hips);
  tasks.push_back(Task(L"HipsTask", L"hipstask", cYvHipsTaskLocalSettings::eSerId));
  tasks.push_back(Task(L"SW_PDM", L"pdm", 0));
  // The parent must equal the other profile's name exactly, as the tree is built by comparing
  // those strings. push_back stores a copy, so renaming child afterwards adds a second sibling and
  // leaves the first alone.
  ProductProfile child = Task(L"SW_PDM_Rules", L"pdm", 0);
  child.parent = L"SW_PDM";
  tasks.push_back(child);
  child.name = L"SW_PDM_Apps";
  tasks.push_back(child);
  tasks.push_back(Task(L"EntAppControl", L"appctl", cEntAppControlSettings::eSerId));
  tasks.push_back(Task(L"SW2", L"sw2", 0));
  ProductProfile updater = Task(L"Updater", L"updater", cUpdaterSettings::eSerId);
  updater.settingsFlag = 2;
  updater.displayName = L"Update";
  tasks.push_back(updater);
  ProductProfile group = Task(L"GroupScan", L"ods", 0);
  group.flags = 0x11;
  tasks.push_back(group);
  ProductProfile scan = Task(L"Scan_Objects", L"ods", 0);
  scan.displayName = L"Object scan";
  cTaskSchedule daily;
  daily.mode = 1;
  daily.type = 2;
  daily.every = 1;
  // 20000 whole days are 1728000000 seconds, and 10:30 adds 37800, giving 1728037800, which fits
  // in 32 bits.
  daily.firstRun = 20000u * 86400u + 10u * 3600u + 30u * 60u;  // a day at 10:30 local, stored
  scan.schedule.assign(reinterpret_cast<const char*>(&daily) + kScheduleFieldsAt, kScheduleFieldsSize);
  scan.accountSet = 1;
  scan.accountName = L"scanner";
  tasks.push_back(scan);
  return tasks;
}

}  // namespace velda::testbed

/*
 * Builds the defaults that need code rather than member initializers, and lets one statistics
 * record replace another or add to it.
 */
#include "common/records/product_settings_records.h"

using namespace qvr::records;

int32_t cNDSStatistics::Assign(const cSerializable* source, bool exactOnly, bool accumulate) {
  if (source->IsBasedOn(eSerId)) {
    const cNDSStatistics& from = static_cast<const cNDSStatistics&>(*source);
    if (accumulate) {
      // Only these counters are summed; the inherited fields and the other words keep this
      // record's values.
      for (uint32_t i = 0; i < 3; ++i) counters[i] += from.counters[i];
    } else {
      *this = from;
    }
    return kOk;
  }
  if (exactOnly) return kErrOtherType;
  return AssignLevels<cNDSPerformance, cTaskStatistics>(*this, source, false, accumulate);
}

cBLStatistics::cBLStatistics() {
  const unsigned int zero = 0;
  for (int i = 0; i < 160; ++i) field6.push_back(&zero);
}

cBLSettings::cBLSettings() {
  notifySettingsTRH.words[2] = 1;
  notifySettingsTRH.words[4] = 1;
  field53.assign(L"6.0.0.0");
  notifySettings.FillDefaults();
  // FillDefaults sets flags on the event leaves only, so the record-wide set is filled here.
  notifySettings.delivery.flag1 = 1;
  notifySettings.delivery.flag2 = 1;
  notifySettings.delivery.flag3 = 1;
  notifySettings.delivery.flag4 = 1;
  notifySettings.delivery.flag5 = 0;
}

/*
 * Turns the constant defaults table into a tree of components, severities and events, one nested
 * loop per level, each reserving its full capacity before it appends.
 */
#include "common/records/notification_records.h"

#include "common/records/notification_defaults.h"

using namespace qvr::records;

void cBLNotifySettings_TRV::FillDefaults() {
  components.reserve(20);
  // A list that fills its capacity has no end marker, so the fixed array bounds end the walk in
  // that case.
  for (const NotifyDefaultBlock& block : kNotifyDefaults) {
    if (block.componentId == kNotifyDefaultsEnd) break;
    cBLNotifySettingsPerComponent_TRV* component = components.push_back();
    if (component == nullptr) continue;
    component->componentId = block.componentId;
    component->severities.reserve(kNotifyBlockRows);
    for (const NotifyDefaultRow& row : block.rows) {
      if (row.severity == kNotifyDefaultsEnd) break;
      cBLNotifySettingsPerSeverity_TRV* severity = component->severities.push_back();
      if (severity == nullptr) continue;
      severity->severity = row.severity;
      severity->events.reserve(kNotifyRowEvents);
      for (const NotifyDefaultEvent& pair : row.events) {
        if (pair.eventId == kNotifyDefaultsEnd) break;
        cBLNotifySettingsPerId_TRV* event = severity->events.push_back();
        if (event == nullptr) continue;
        event->componentId = block.componentId;
        event->severity = row.severity;
        event->eventId = pair.eventId;
        // Each bit becomes a word of 0 or 1: flags 0x13 sets flag1, flag2 and flag5 to 1 and
        // leaves flag3 and flag4 at 0.
        event->delivery.flag1 = pair.flags & 1;
        event->delivery.flag2 = (pair.flags >> 1) & 1;
        event->delivery.flag3 = (pair.flags >> 2) & 1;
        event->delivery.flag4 = (pair.flags >> 3) & 1;
        event->delivery.flag5 = (pair.flags >> 4) & 1;
      }
    }
  }
}

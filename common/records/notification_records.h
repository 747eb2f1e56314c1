// The product's notification settings records: a tree per product component,
// per severity and per event id whose leaves hold five delivery flags
// (cBLNotifySettings_TRV and its parts, with the product's presets), and the
// self-nesting layout cBLNotifySettings_TRH. Both are carried inside the
// product-wide settings record. FillDefaults builds the product's built-in
// defaults from the table of notification_defaults.h.
//
// Each record takes only sources of its own type. Records are plain values
// owned by one thread at a time.
#pragma once

#include <cstdint>

#include "common/records/rec_vector.h"
#include "common/records/serializable.h"

class cBLNotifySettingsSet_TRV : public cSerializable {
  SER_RECORD(cBLNotifySettingsSet_TRV, 0x22BA00, cSerializable);
  uint32_t flag1 = 0;
  uint32_t flag2 = 0;
  uint32_t flag3 = 0;
  uint32_t flag4 = 0;
  uint32_t flag5 = 0;
};
SER_SIZE(cBLNotifySettingsSet_TRV, 28);

class cBLNotifySettingsPerId_TRV : public cSerializable {
  SER_RECORD(cBLNotifySettingsPerId_TRV, 0x22B900, cSerializable);
  cBLNotifySettingsPerId_TRV() = default;
  SER_VECTOR_ELEMENT(cBLNotifySettingsPerId_TRV);

  uint32_t componentId = 0;
  uint32_t severity = 0;
  uint32_t eventId = 0;
  cBLNotifySettingsSet_TRV delivery;
};
SER_SIZE(cBLNotifySettingsPerId_TRV, 48);

class cBLNotifySettingsPerSeverity_TRV : public cSerializable {
  SER_RECORD(cBLNotifySettingsPerSeverity_TRV, 0x22B800, cSerializable);
  cBLNotifySettingsPerSeverity_TRV() = default;
  SER_VECTOR_ELEMENT(cBLNotifySettingsPerSeverity_TRV);

  uint32_t severity = 0;  // 1 critical, 2 error, 3 warning, 4 information
  cVector<cBLNotifySettingsPerId_TRV> events;
};
SER_SIZE(cBLNotifySettingsPerSeverity_TRV, 24);

class cBLNotifySettingsPerComponent_TRV : public cSerializable {
  SER_RECORD(cBLNotifySettingsPerComponent_TRV, 0x22B700, cSerializable);
  cBLNotifySettingsPerComponent_TRV() = default;
  SER_VECTOR_ELEMENT(cBLNotifySettingsPerComponent_TRV);

  uint32_t componentId = 0;
  cVector<cBLNotifySettingsPerSeverity_TRV> severities;
};
SER_SIZE(cBLNotifySettingsPerComponent_TRV, 24);

class cBLNotifySettings_TRV_Preset : public cSerializable {
  SER_RECORD(cBLNotifySettings_TRV_Preset, 0x22BE00, cSerializable);
  cBLNotifySettings_TRV_Preset() = default;
  SER_VECTOR_ELEMENT(cBLNotifySettings_TRV_Preset);

  cVector<cBLNotifySettingsPerComponent_TRV> components;
  uint32_t field2 = 0;
};
SER_SIZE(cBLNotifySettings_TRV_Preset, 24);

class cBLNotifySettings_TRV : public cSerializable {
  SER_RECORD(cBLNotifySettings_TRV, 0x22B600, cSerializable);
  // Appends the built-in defaults to `components`, in table order: callers
  // run it on a fresh record. An entry that cannot be appended is skipped
  // with everything the table holds below it.
  void FillDefaults();

  cVector<cBLNotifySettingsPerComponent_TRV> components;
  cBLNotifySettingsSet_TRV delivery;
  cVector<cBLNotifySettings_TRV_Preset> presets;
  uint32_t field4 = 0;
};
SER_SIZE(cBLNotifySettings_TRV, 64);

class cBLNotifySettings_TRH : public cSerializable {
  SER_RECORD(cBLNotifySettings_TRH, 0x228600, cSerializable);
  cBLNotifySettings_TRH() = default;
  SER_VECTOR_ELEMENT(cBLNotifySettings_TRH);

  uint32_t words[6] = {};
  cVector<cBLNotifySettings_TRH> children;  // copied and destroyed recursively
};
SER_SIZE(cBLNotifySettings_TRH, 44);

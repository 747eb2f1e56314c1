// The settings records of the product's updater task: cUpdaterSettings with
// its update sources (cUpdaterSource) and its proxy settings. Fields are in
// the product's order and widths; fields the connector does not use by
// itself are carried under positional names. A fresh cUpdaterSettings has
// the task-settings flag 2, not the 1 of the other tasks' settings.
//
// Records are plain values owned by one thread at a time.
#pragma once

#include <cstdint>

#include "common/records/product_settings_records.h"
#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/serializable.h"
#include "common/records/task_records.h"

class cUpdaterSource : public cSerializable {
  SER_RECORD(cUpdaterSource, 0x94800600, cSerializable);
  cUpdaterSource() = default;
  SER_VECTOR_ELEMENT(cUpdaterSource);

  uint32_t field1 = 0;
  cRecString field2;
  uint32_t field3 = 0;
};
SER_SIZE(cUpdaterSource, 28);

class cUpdaterSettings : public cTaskSettings {
  SER_RECORD(cUpdaterSettings, 0x94805000, cTaskSettings, cTaskSettings, cPolicySettings);
  cUpdaterSettings() { flag = 2; }
  cUpdaterSettings(const cUpdaterSettings&) = default;
  cUpdaterSettings& operator=(const cUpdaterSettings&) = default;

  uint32_t field5 = 0;
  uint32_t field6 = 0;
  cVector<cUpdaterSource> sources;
  uint32_t words8[3] = {0, 1, 0};
  cRecString field11;
  cRecString field12;
  uint32_t words13[5] = {0, 0, 1, 0, 1};
  cProxySettings proxySettings{1, 1, 1, cRecString(), 80, cRecString(), cRecString(), 0};
  uint32_t field19 = 0;
  cRecString texts20[9];
  cRecString field21;
  uint32_t field22 = 0;
};
SER_SIZE(cUpdaterSettings, 316);

// The simulated product's statistics records and bases information: the
// two scan-progress statistics types (0xBF7E6000 and 0x94806000, both a
// cTaskStatistics with one word more), and the bases-information record
// (0x220500) kept under the product's "Data" key.
//
// The layouts are this stand-in's choice: the connector passes these
// records on without reading more than the cTaskStatistics part.
//
// Threading: any thread; the bases key is written under the framework's
// state lock.
#pragma once

#include <cstdint>

#include "common/records/product_settings_records.h"
#include "common/records/serializable.h"

namespace velda::testbed {

class cScanProgressStatistics : public cTaskStatistics {
  SER_RECORD(cScanProgressStatistics, 0xBF7E6000u, cTaskStatistics, cTaskStatistics);
  uint32_t objectsScanned = 0;
};
SER_SIZE(cScanProgressStatistics, 28);

class cVulnsScanStatistics : public cTaskStatistics {
  SER_RECORD(cVulnsScanStatistics, 0x94806000u, cTaskStatistics, cTaskStatistics);
  uint32_t vulnerabilities = 0;
};
SER_SIZE(cVulnsScanStatistics, 28);

// The bases information is the connector's record too (common/records).
using ::cBasesInfo;

// Writes the record under "Software\OstrovanLab\protected\TRV10\Data" of
// the machine root; false when the key cannot be written.
bool WriteBasesInfo(uint32_t basesDate, uint32_t recordCount);
// Removes the key again (also done by Control::Reset when it was written).
void RemoveBasesInfo();

}  // namespace velda::testbed

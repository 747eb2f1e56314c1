// The product's device records: one device known to the product's device
// control (cDcDeviceInfo), the request and answer that carries a list of them
// (cDcDeviceInfoRequest), and a list of vulnerability identifiers
// (cVulnerabilityInfoIDs). The device-control code relies on every device
// field by position.
//
// Each record takes only sources of its own type. A device record is made
// empty only by the product's factory or as a new vector element; the
// connector otherwise copies the product's. Records are plain values owned
// by one thread at a time.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/serializable.h"

class cDcDeviceInfo : public cSerializable {
  SER_RECORD(cDcDeviceInfo, 0x537E9D1A, cSerializable);
  cDcDeviceInfo() = default;
  SER_VECTOR_ELEMENT(cDcDeviceInfo);

  uint32_t kind = 0;
  uint32_t deviceClass = 0;  // the product's device class
  cRecString name;
  cRecString deviceId;  // the hardware id
  cRecString vidPid;    // vendor and product id
  cRecString field6;
  cRecString field7;
  cRecString description;
  uint32_t field9 = 0;
  uint32_t field10 = 0;
};
SER_SIZE(cDcDeviceInfo, 96);

class cDcDeviceInfoRequest : public cSerializable {
  SER_RECORD(cDcDeviceInfoRequest, 0x6339235A, cSerializable);
  cVector<cDcDeviceInfo> devices;
};
SER_SIZE(cDcDeviceInfoRequest, 20);

class cVulnerabilityInfoIDs : public cSerializable {
  SER_RECORD(cVulnerabilityInfoIDs, 0xFE04E0B0, cSerializable);
  cVector<cRecString> ids;
};
SER_SIZE(cVulnerabilityInfoIDs, 20);

// The item Params of one "Device Control" item: the product's device record
// of the id with the device's full-disk or file-level encryption state, and
// the small maps and lookups they need.
//
// Threading: the agent thread that asks for the item; no state.
#pragma once

#include <cstdint>

#include "common/records/device_records.h"
#include "sdk/agent/zqpar.h"
#include "sdk/velda/object.h"

namespace dc_helpers {

// The agent's "DeviceClass" of a product device class (255 for unknown).
int32_t deviceClassToAgent(uint32_t productClass);
// The device id under the framework's whole-string comparison.
bool IsDeviceIdEqual(const cDcDeviceInfo& device, const wchar_t* id);
// The first index in [start, end) whose device satisfies the predicate, or
// -1; an end below start or past the count means the count.
int32_t FindIndex(const cVector<cDcDeviceInfo>& devices, bool (*predicate)(const cDcDeviceInfo&, const wchar_t*),
                  const wchar_t* argument, uint32_t start, uint32_t end);
// "EncryptionFlags" of an availability code, before the bootable bit.
int32_t AvailabilityFlags(int32_t code);

// Puts the device's values into `params` (made by the caller): true when
// the service (may be null) knows the device; false, with `params` as it
// was, when not or for a null Params or id.
bool addDeviceInfo(ZQPAR::Params*& params, const wchar_t* id, velda::IObject* service);

}  // namespace dc_helpers

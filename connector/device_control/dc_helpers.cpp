/*
 * Turns one product device record, together with its encryption state, into the values the agent
 * expects for a single list item. addDeviceInfo drives the rest: it fetches the device list, finds
 * the id with FindIndex, writes the descriptive values, then asks the full-disk helpers and, for
 * removable drives, the file-level helpers for a state and writes the one that wins. Params are
 * first touched after the device has been found, so the false returns leave them unchanged. Times
 * stay 64-bit FILETIME counts until TimeStamp converts them at the end.
 */
#include "connector/device_control/dc_helpers.h"

#include <windows.h>

#include <string>

#include "common/clock.h"
#include "common/records/framework_binding.h"
#include "common/sdk_text_helpers.h"
#include "common/time_conversions.h"
#include "connector/encryption/encryption_status_codes.h"
#include "connector/encryption/fde_helpers.h"
#include "connector/encryption/fle_helpers.h"
#include "connector/events/list_params.h"
#include "sdk/product/device_control.h"

namespace dc_helpers {
namespace {

// Joins the two 32-bit halves into one count of 100-ns units: a high half of 1 and a low half of 2
// give 4294967298.
uint64_t Now() {
  FILETIME now;
  qvr::GetClock().SystemTimeAsFileTime(&now);
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

FILETIME ToFileTime(uint64_t value) {
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

uint64_t FromFileTime(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The status time in seconds since 1970 when it lies between 1970 and 2038;
// else the current time.
long TimeStamp(uint64_t statusTime) { return qvr::time::FileTimeToAgentSeconds(statusTime, MakePreciseTimeNow().sec); }

// A null text becomes an empty string, because building a std::wstring from a null pointer is
// undefined.
std::wstring Text(const cRecString& text) { return text.c_str() != nullptr ? text.c_str() : L""; }

}  // namespace

int32_t deviceClassToAgent(uint32_t productClass) {
  // The position is the product class and the entry the agent's class. The two numberings part
  // after 9: class 10 gives 12, 14 gives 11, and 12 gives 255 just as a class of 16 or more does.
  static const int32_t kClasses[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 255, 14, 11, 15};
  return productClass < 16 ? kClasses[productClass] : 255;
}

bool IsDeviceIdEqual(const cDcDeviceInfo& device, const wchar_t* id) { return id != nullptr && device.deviceId == id; }

int32_t FindIndex(const cVector<cDcDeviceInfo>& devices, bool (*predicate)(const cDcDeviceInfo&, const wchar_t*),
                  const wchar_t* argument, uint32_t start, uint32_t end) {
  const uint32_t count = devices.size();
  // Clamping happens before the loop, so with 3 devices an end of 5 becomes 3, and a start past
  // the count runs no pass and gives -1.
  if (end < start || end > count) end = count;
  for (uint32_t i = start; i < end; ++i)
    if (predicate(devices.begin()[i], argument)) return static_cast<int32_t>(i);
  return -1;
}

int32_t AvailabilityFlags(int32_t code) {
  // Bit 0 stays clear in every result, so the caller can add the bootable bit. Codes 1 to 12 each
  // get a bit of their own from 4 to 15 beside bit 2: code 1 gives 4 | 16 = 20, code 12 gives 4 |
  // 32768 = 32772. Other non-zero codes give bit 2 alone.
  if (code == 0) return 2;
  if (code >= 1 && code <= 12) return 4 | (1 << (3 + code));
  return 4;
}

bool addDeviceInfo(ZQPAR::Params*& params, const wchar_t* id, velda::IObject* service) {
  if (params == nullptr || id == nullptr) return false;
  cDcDeviceInfoRequest request;
  if (service != nullptr) static_cast<product::IDeviceControlService*>(service)->GetDevices(&request);
  const int32_t index = FindIndex(request.devices, &IsDeviceIdEqual, id, 0, request.devices.size());
  if (index < 0) {
    Trace(g_root, 400,
          "CON\tdc_helpers::addDeviceInfo -- device info not found!                                            "
          "Device id requested: %S",
          id);
    return false;
  }
  const cDcDeviceInfo& device = request.devices.begin()[index];
  const std::wstring deviceId = Text(device.deviceId);
  const std::wstring name = Text(device.name);
  const std::wstring description = Text(device.description);
  list_params::AddString(params, L"DeviceId", deviceId);
  // The first non-empty text of name, description and id is used, so a device without a name still
  // shows something.
  list_params::AddString(params, L"DeviceName", !name.empty() ? name : !description.empty() ? description : deviceId);
  list_params::AddInt(params, L"DeviceClass", deviceClassToAgent(device.deviceClass));
  list_params::AddString(params, L"Description", description);
  list_params::AddString(params, L"SerialNumber", deviceId);
  list_params::AddString(params, L"VidPid", Text(device.vidPid));

  int32_t code = 0;
  fde_helpers::getDiskEncryptionAvailable(deviceId, code);
  int32_t flags = AvailabilityFlags(code);

  int32_t status = 0;
  int32_t rule = 0;
  int32_t type = 2;
  // Preset to the current time, so a query that leaves it unwritten reports the state as of now.
  FILETIME time = ToFileTime(Now());
  if (fde_helpers::getDiskEncryptionStatus(deviceId, status, rule, time))
    Trace(g_root, 350, "CON\tdc_helpers::addDeviceInfo -- [FDE] Device: [%S], Status: %d, Mode: %d", id, status, 2);
  const bool removable = device.kind == 1 && device.deviceClass == 1;
  if (removable) {
    int32_t fleStatus = 0;
    int32_t fleRule = 0;
    FILETIME fleTime = ToFileTime(Now());
    if (fle_helpers::getRemovableEncryptionStatus(deviceId, fleStatus, fleRule, fleTime))
      Trace(g_root, 350, "CON\tdc_helpers::addDeviceInfo -- [FLE] Device: [%S], Status: %d, Mode: %d", id, fleStatus,
            1);
    // Of the full-disk and the file-level state of a removable drive, the
    // higher rank is reported.
    if (encryption_codes::EncryptionStatusRank(status) < encryption_codes::EncryptionStatusRank(fleStatus)) {
      // State, rule, time and type move together so that they describe the same encryption. The
      // comparison is strict: on equal ranks the full-disk values and type 2 stay.
      status = fleStatus;
      rule = fleRule;
      time = fleTime;
      type = 1;
    }
  } else {
    bool bootable = false;
    if (fde_helpers::getHddBootable(deviceId, bootable) && bootable) flags |= 1;
  }
  uint64_t statusTime = FromFileTime(time);
  // All ones stands for no time here and becomes the current time; TimeStamp deals with other
  // values outside 1970 to 2038.
  if (statusTime == ~0ull) statusTime = Now();

  list_params::AddInt(params, L"EncryptionState", status);
  list_params::AddInt(params, L"EncryptionType", type);
  list_params::AddInt(params, L"EncryptionRule", rule);
  list_params::AddDateTime(params, L"EncryptionStateTimeStamp", TimeStamp(statusTime));
  list_params::AddInt(params, L"EncryptionFlags", flags);
  Trace(g_root, 500, "CON\tdc_helpers::addDeviceInfo -- device info added to PParams");
  return true;
}

}  // namespace dc_helpers

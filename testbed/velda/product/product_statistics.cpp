/*
 * Describes three record types to the framework's serializer and writes one of them, the bases
 * information, to a registry key under the machine root. The descriptors are registered during
 * static initialization, before anything here can store a record. A flag remembers that the key
 * was created, so that the reset hook deletes it only in that case.
 */
#include "testbed/velda/product/product_statistics.h"

#include <windows.h>

#include "common/fixed_roots.h"
#include "common/owner.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/record_registry.h"
#include "testbed/velda/framework/record_services.h"

namespace velda::testbed {
namespace {

constexpr wchar_t kDataKey[] = L"Software\\OstrovanLab\\protected\\TRV10\\Data";

// The base entry brings in the fields of cTaskStatistics, so only the added word is listed here.
const cSerFieldDesc kScanProgressFields[] = {
    SER_BASE(cScanProgressStatistics, cTaskStatistics),
    SER_FIELD(cScanProgressStatistics, objectsScanned, kSerTypeDword, 0, "objectsScanned"),
    SER_END(),
};
const cSerFieldDesc kVulnsScanFields[] = {
    SER_BASE(cVulnsScanStatistics, cTaskStatistics),
    SER_FIELD(cVulnsScanStatistics, vulnerabilities, kSerTypeDword, 0, "vulnerabilities"),
    SER_END(),
};
const cSerFieldDesc kBasesInfoFields[] = {
    SER_FIELD(cBasesInfo, basesDate, kSerTypeDword, 0, "basesDate"),
    SER_FIELD(cBasesInfo, recordCount, kSerTypeDword, 0, "recordCount"),
    SER_END(),
};

tSerObjFactory<cScanProgressStatistics> g_scanProgressFactory;
tSerObjFactory<cVulnsScanStatistics> g_vulnsScanFactory;
tSerObjFactory<cBasesInfo> g_basesInfoFactory;

const cSerDescriptor kDescriptors[] = {
    SER_DESCRIPTOR(cScanProgressStatistics, kScanProgressFields, g_scanProgressFactory),
    SER_DESCRIPTOR(cVulnsScanStatistics, kVulnsScanFields, g_vulnsScanFactory),
    SER_DESCRIPTOR(cBasesInfo, kBasesInfoFields, g_basesInfoFactory),
};

// Exists for its initializer, which performs the registration. It has to stay below the factories
// and descriptors, as objects in one source file are initialized in order of definition.
const bool kRegistered = RegisterProductDescriptors(kDescriptors);

bool g_written = false;

void ResetBases() {
  if (g_written) RemoveBasesInfo();
}
StateHooks hooks(&ResetBases, nullptr);

}  // namespace

bool WriteBasesInfo(uint32_t basesDate, uint32_t recordCount) {
  StateGuard guard(StateLock());
  qvr::UniqueKey key;
  if (::RegCreateKeyExW(qvr::MachineRoot(), kDataKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.addressof(),
                        nullptr) != ERROR_SUCCESS)
    return false;
  // Set as soon as the key exists, so a store that fails below still leaves a key that the reset
  // removes.
  g_written = true;
  cBasesInfo info;
  info.basesDate = basesDate;
  info.recordCount = recordCount;
  return Succeeded(StoreRecordToKey(&info, info.GetSerId(), key.get()));
}

void RemoveBasesInfo() {
  StateGuard guard(StateLock());
  ::RegDeleteKeyW(qvr::MachineRoot(), kDataKey);
  g_written = false;
}

}  // namespace velda::testbed

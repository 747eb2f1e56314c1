/*
 * Describes three record classes to the simulated framework: the field tables give members their
 * type ids and names, the descriptors join each table to a factory, and the static initialiser at
 * the end registers them together.
 */
#include "testbed/velda/product/device_record_tables.h"

#include "common/records/device_records.h"
#include "testbed/velda/framework/record_services.h"

namespace velda::testbed {
namespace {

const cSerFieldDesc kDcDeviceInfoFields[] = {
    SER_FIELD(cDcDeviceInfo, kind, kSerTypeDword, 0, "kind"),
    SER_FIELD(cDcDeviceInfo, deviceClass, kSerTypeDword, 0, "deviceClass"),
    SER_FIELD(cDcDeviceInfo, name, kSerTypeRecString, 0, "name"),
    SER_FIELD(cDcDeviceInfo, deviceId, kSerTypeRecString, 0, "deviceId"),
    SER_FIELD(cDcDeviceInfo, vidPid, kSerTypeRecString, 0, "vidPid"),
    SER_FIELD(cDcDeviceInfo, field6, kSerTypeRecString, 0, "field6"),
    SER_FIELD(cDcDeviceInfo, field7, kSerTypeRecString, 0, "field7"),
    SER_FIELD(cDcDeviceInfo, description, kSerTypeRecString, 0, "description"),
    SER_FIELD(cDcDeviceInfo, field9, kSerTypeDword, 0, "field9"),
    SER_FIELD(cDcDeviceInfo, field10, kSerTypeDword, 0, "field10"),
    SER_END(),
};

// The list holds whole device records by type id, so a row changed in the table above also changes
// what a request contains.
const cSerFieldDesc kDcDeviceInfoRequestFields[] = {
    SER_FIELD(cDcDeviceInfoRequest, devices, cDcDeviceInfo::eSerId, kSerFlagVector, "devices"),
    SER_END(),
};

// The elements are plain strings, so no further record class is involved.
const cSerFieldDesc kVulnerabilityInfoIDsFields[] = {
    SER_FIELD(cVulnerabilityInfoIDs, ids, kSerTypeRecString, kSerFlagVector, "ids"),
    SER_END(),
};

tSerObjFactory<cDcDeviceInfo> g_dcDeviceInfoFactory;
tSerObjFactory<cDcDeviceInfoRequest> g_dcDeviceInfoRequestFactory;
tSerObjFactory<cVulnerabilityInfoIDs> g_vulnerabilityInfoIDsFactory;

const cSerDescriptor kDescriptors[] = {
    SER_DESCRIPTOR(cDcDeviceInfo, kDcDeviceInfoFields, g_dcDeviceInfoFactory),
    SER_DESCRIPTOR(cDcDeviceInfoRequest, kDcDeviceInfoRequestFields, g_dcDeviceInfoRequestFactory),
    SER_DESCRIPTOR(cVulnerabilityInfoIDs, kVulnerabilityInfoIDsFields, g_vulnerabilityInfoIDsFactory),
};

// Stays last in the file, because the factories and descriptors it passes on must be initialised
// before it runs.
const bool kRegistered = RegisterProductDescriptors(kDescriptors);

}  // namespace
}  // namespace velda::testbed

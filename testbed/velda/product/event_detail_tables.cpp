// The product's field tables and descriptors of its event detail records
// (common/records/event_detail_records.h), registered with the simulated
// framework when vdremote.dll loads.
//
// Field names the product chooses, written here once:
// - cNetworkAttackDetail: "attackName", "protocol", "port", "addressVersion",
//   "ipv4Address", "ipv6Address" (16 bytes); its padding has no entry;
// - cDeviceEventDetail: "deviceName", "deviceId" (text 1, text 2);
// - cEncryptionEventDetail: "operationType", "diskType", "fileName",
//   "deviceName", "ruleName" (texts 1 to 3);
// - cAppControlEventDetail: "applicationId", "categoryGuid",
//   "applicationPath", "userSid";
// - cWebEventDetail: "url", "ruleName", "userName" (texts 1 to 3).
//
// Static data, immutable after module initialisation.

#include "common/records/event_detail_records.h"
#include "common/records/ser_descriptor.h"
#include "testbed/velda/framework/record_services.h"

namespace velda::testbed {
namespace {

constexpr uint32_t kU16 = 3;
constexpr uint32_t kI32 = 0x11;

const cSerFieldDesc kNetworkAttackFields[] = {
    SER_FIELD(cNetworkAttackDetail, attackName, kSerTypeRecString, 0, "attackName"),
    SER_FIELD(cNetworkAttackDetail, protocol, kSerTypeByte, 0, "protocol"),
    SER_FIELD(cNetworkAttackDetail, port, kU16, 0, "port"),
    SER_FIELD(cNetworkAttackDetail, addressVersion, kSerTypeByte, 0, "addressVersion"),
    SER_FIELD(cNetworkAttackDetail, ipv4Address, kSerTypeDword, 0, "ipv4Address"),
    SER_FIELD(cNetworkAttackDetail, ipv6Address, kSerTypeBinary, 0, "ipv6Address"),
    SER_END(),
};

const cSerFieldDesc kDeviceEventFields[] = {
    SER_FIELD(cDeviceEventDetail, text1, kSerTypeRecString, 0, "deviceName"),
    SER_FIELD(cDeviceEventDetail, text2, kSerTypeRecString, 0, "deviceId"),
    SER_END(),
};

const cSerFieldDesc kEncryptionEventFields[] = {
    SER_FIELD(cEncryptionEventDetail, operationType, kI32, 0, "operationType"),
    SER_FIELD(cEncryptionEventDetail, diskType, kI32, 0, "diskType"),
    SER_FIELD(cEncryptionEventDetail, text1, kSerTypeRecString, 0, "fileName"),
    SER_FIELD(cEncryptionEventDetail, text2, kSerTypeRecString, 0, "deviceName"),
    SER_FIELD(cEncryptionEventDetail, text3, kSerTypeRecString, 0, "ruleName"),
    SER_END(),
};

const cSerFieldDesc kAppControlEventFields[] = {
    SER_FIELD(cAppControlEventDetail, applicationId, kSerTypeQword, 0, "applicationId"),
    SER_FIELD(cAppControlEventDetail, guidText, kSerTypeRecString, 0, "categoryGuid"),
    SER_FIELD(cAppControlEventDetail, applicationText, kSerTypeRecString, 0, "applicationPath"),
    SER_FIELD(cAppControlEventDetail, userSid, kSerTypeRecString, 0, "userSid"),
    SER_END(),
};

const cSerFieldDesc kWebEventFields[] = {
    SER_FIELD(cWebEventDetail, text1, kSerTypeRecString, 0, "url"),
    SER_FIELD(cWebEventDetail, text2, kSerTypeRecString, 0, "ruleName"),
    SER_FIELD(cWebEventDetail, text3, kSerTypeRecString, 0, "userName"),
    SER_END(),
};

tSerObjFactory<cNetworkAttackDetail> g_networkAttackFactory;
tSerObjFactory<cDeviceEventDetail> g_deviceEventFactory;
tSerObjFactory<cEncryptionEventDetail> g_encryptionEventFactory;
tSerObjFactory<cAppControlEventDetail> g_appControlEventFactory;
tSerObjFactory<cWebEventDetail> g_webEventFactory;

const cSerDescriptor kDescriptors[] = {
    SER_DESCRIPTOR(cNetworkAttackDetail, kNetworkAttackFields, g_networkAttackFactory),
    SER_DESCRIPTOR(cDeviceEventDetail, kDeviceEventFields, g_deviceEventFactory),
    SER_DESCRIPTOR(cEncryptionEventDetail, kEncryptionEventFields, g_encryptionEventFactory),
    SER_DESCRIPTOR(cAppControlEventDetail, kAppControlEventFields, g_appControlEventFactory),
    SER_DESCRIPTOR(cWebEventDetail, kWebEventFields, g_webEventFactory),
};

const bool kRegistered = [] {
  for (const cSerDescriptor& descriptor : kDescriptors) RegisterProductDescriptor(&descriptor);
  return true;
}();

}  // namespace
}  // namespace velda::testbed

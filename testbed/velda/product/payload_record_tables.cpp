// The descriptors of the product's payload records (payload_records.h),
// registered with the simulated framework when vdremote.dll loads, so that
// the product can queue them and the framework can rebuild them. Field
// names the product chooses: "first", "second"; "component"; "itemText",
// "kind", "detection", "detectionTime", "change", "flags" (the unnamed
// stretches are the product's and travel as bytes); "operation",
// "deviceKind" (full-disk only) and "hardwareId"; and the
// product event the product queues for the connector: "eventTime",
// "eventId" and "severity" with its padding (one 4-byte stretch),
// "requestText", "detail" (a holder of any record), "description",
// "eventTypeDisplayName", "taskDisplayName".
#include <cstddef>

#include "common/records/product_event.h"
#include "testbed/velda/framework/record_services.h"
#include "testbed/velda/product/payload_records.h"

namespace velda::testbed {
namespace {

const cSerFieldDesc kProductStateFields[] = {
    SER_FIELD(cProductStateRecord, first, kSerTypeDword, 0, "first"),
    SER_FIELD(cProductStateRecord, second, kSerTypeDword, 0, "second"),
    SER_END(),
};

const cSerFieldDesc kBasesUpdatedFields[] = {
    SER_FIELD(cBasesUpdatedRecord, component, kSerTypeRecString, 0, "component"),
    SER_END(),
};

const cSerFieldDesc kVulnerabilityEventFields[] = {
    SER_FIELD(cVulnerabilityEventRecord, itemText, kSerTypeRecString, 0, "itemText"),
    SER_FIELD(cVulnerabilityEventRecord, reserved1, kSerTypeBinary, 0, "reserved1"),
    SER_FIELD(cVulnerabilityEventRecord, kind, kSerTypeDword, 0, "kind"),
    SER_FIELD(cVulnerabilityEventRecord, reserved2, kSerTypeBinary, 0, "reserved2"),
    SER_FIELD(cVulnerabilityEventRecord, detection, kSerTypeBinary, 0, "detection"),
    SER_FIELD(cVulnerabilityEventRecord, detectionTime, kSerTypeBinary, 0, "detectionTime"),
    SER_FIELD(cVulnerabilityEventRecord, change, kSerTypeDword, 0, "change"),
    SER_FIELD(cVulnerabilityEventRecord, reserved3, kSerTypeBinary, 0, "reserved3"),
    SER_FIELD(cVulnerabilityEventRecord, flags, kSerTypeBinary, 0, "flags"),
    SER_END(),
};

const cSerFieldDesc kFleAuditEventFields[] = {
    SER_FIELD(cFleAuditEventRecord, reserved1, kSerTypeBinary, 0, "reserved1"),
    SER_FIELD(cFleAuditEventRecord, operation, kSerTypeDword, 0, "operation"),
    SER_FIELD(cFleAuditEventRecord, reserved2, kSerTypeBinary, 0, "reserved2"),
    SER_FIELD(cFleAuditEventRecord, hardwareId, kSerTypeRecString, 0, "hardwareId"),
    SER_END(),
};

const cSerFieldDesc kFdeAuditEventFields[] = {
    SER_FIELD(cFdeAuditEventRecord, reserved1, kSerTypeBinary, 0, "reserved1"),
    SER_FIELD(cFdeAuditEventRecord, operation, kSerTypeDword, 0, "operation"),
    SER_FIELD(cFdeAuditEventRecord, deviceKind, kSerTypeDword, 0, "deviceKind"),
    SER_FIELD(cFdeAuditEventRecord, reserved2, kSerTypeBinary, 0, "reserved2"),
    SER_FIELD(cFdeAuditEventRecord, hardwareId, kSerTypeRecString, 0, "hardwareId"),
    SER_END(),
};

const cSerFieldDesc kProductEventFields[] = {
    SER_FIELD(cProductEvent, eventTime, kSerTypeQword, 0, "eventTime"),
    ::cSerFieldDesc{kSerTypeBinary, "eventId", 0, static_cast<uint32_t>(offsetof(cProductEvent, eventId)), 4, 0, 0,
                    nullptr, 0},
    SER_FIELD(cProductEvent, requestText, kSerTypeRecString, 0, "requestText"),
    SER_FIELD(cProductEvent, detail, kSerIdBase, kSerFlagPointer, "detail"),
    SER_FIELD(cProductEvent, description, kSerTypeRecString, 0, "description"),
    SER_FIELD(cProductEvent, eventTypeDisplayName, kSerTypeRecString, 0, "eventTypeDisplayName"),
    SER_FIELD(cProductEvent, taskDisplayName, kSerTypeRecString, 0, "taskDisplayName"),
    SER_END(),
};

tSerObjFactory<cProductStateRecord> g_productStateFactory;
tSerObjFactory<cBasesUpdatedRecord> g_basesUpdatedFactory;
tSerObjFactory<cVulnerabilityEventRecord> g_vulnerabilityEventFactory;
tSerObjFactory<cFleAuditEventRecord> g_fleAuditEventFactory;
tSerObjFactory<cFdeAuditEventRecord> g_fdeAuditEventFactory;
tSerObjFactory<cProductEvent> g_productEventFactory;

const cSerDescriptor kDescriptors[] = {
    SER_DESCRIPTOR(cProductStateRecord, kProductStateFields, g_productStateFactory),
    SER_DESCRIPTOR(cBasesUpdatedRecord, kBasesUpdatedFields, g_basesUpdatedFactory),
    SER_DESCRIPTOR(cVulnerabilityEventRecord, kVulnerabilityEventFields, g_vulnerabilityEventFactory),
    SER_DESCRIPTOR(cFleAuditEventRecord, kFleAuditEventFields, g_fleAuditEventFactory),
    SER_DESCRIPTOR(cFdeAuditEventRecord, kFdeAuditEventFields, g_fdeAuditEventFactory),
    SER_DESCRIPTOR(cProductEvent, kProductEventFields, g_productEventFactory),
};

const bool kRegistered = RegisterProductDescriptors(kDescriptors);

}  // namespace
}  // namespace velda::testbed

/*
 * Describes ten small record classes to the simulated framework as data: each has a list of named
 * fields, a factory and a descriptor that joins the two. A list names a nested record by its
 * serializable id, and a derived record's list starts with an entry for its base instead of
 * repeating the inherited fields. Loading the module runs the static initialiser at the end, which
 * hands over the whole descriptor array in one call. The framework works from these tables
 * afterwards, so they stay in static storage.
 */
#include "testbed/velda/product/message_record_tables.h"

#include "common/records/message_records.h"
#include "testbed/velda/framework/record_services.h"

namespace velda::testbed {
namespace {

constexpr uint32_t kI32 = 0x11;
// The base id as a declared type: the entry names no concrete record class, which is what lets
// payload hold any of them.
constexpr uint32_t kAnyRecord = kSerIdBase;

const cSerFieldDesc kSerStringFields[] = {
    SER_FIELD(cSerString, text, kSerTypeRecString, 0, "text"),
    SER_END(),
};

const cSerFieldDesc kTyLastConnectFields[] = {
    SER_FIELD(cTyLastConnect, server, kSerTypeRecString, 0, "server"),
    SER_FIELD(cTyLastConnect, lastConnection, kI32, 0, "lastConnection"),
    SER_END(),
};

const cSerFieldDesc kResolveThreatInfoFields[] = {
    SER_FIELD(cResolveThreatInfoToTextFile, id, kSerTypeQword, 0, "id"),
    SER_FIELD(cResolveThreatInfoToTextFile, text, kSerTypeRecString, 0, "text"),
    SER_END(),
};

// payload is reached through a pointer, unlike the embedded fields around it. bytes carries both
// vector flags, where the list of records in cQBScanRequest carries only kSerFlagVector.
const cSerFieldDesc kConnectorRecordFields[] = {
    SER_FIELD(cConnectorRecord, messageClass, kSerTypeDword, 0, "messageClass"),
    SER_FIELD(cConnectorRecord, messageId, kSerTypeDword, 0, "messageId"),
    SER_FIELD(cConnectorRecord, time, kSerTypeQword, 0, "time"),
    SER_FIELD(cConnectorRecord, payload, kAnyRecord, kSerFlagPointer, "payload"),
    SER_FIELD(cConnectorRecord, bytes, kSerTypeByte, kSerFlagVector | kSerFlagStreamVector, "bytes"),
    SER_END(),
};

const cSerFieldDesc kScanObjectFields[] = {
    SER_FIELD(cScanObject, field1, kSerTypeDword, 0, "field1"),
    SER_FIELD(cScanObject, text1, kSerTypeRecString, 0, "text1"),
    SER_FIELD(cScanObject, text2, kSerTypeRecString, 0, "text2"),
    SER_FIELD(cScanObject, flags, kSerTypeBinary, 0, "flags"),
    SER_FIELD(cScanObject, field5, kSerTypeDword, 0, "field5"),
    SER_END(),
};

const cSerFieldDesc kQBScanRequestFields[] = {
    SER_FIELD(cQBScanRequest, objects, cScanObject::eSerId, kSerFlagVector, "objects"),
    SER_FIELD(cQBScanRequest, value, kSerTypeDword, 0, "value"),
    SER_END(),
};

// Each array element has an entry of its own, and the names count from one while the indices count
// from zero: texts[0] is "text1" and texts[3] is "text4".
const cSerFieldDesc kMsgParamsFields[] = {
    SER_FIELD(cMsgParams, values, kSerTypeBinary, 0, "values"),
    SER_FIELD(cMsgParams, texts[0], kSerTypeRecString, 0, "text1"),
    SER_FIELD(cMsgParams, texts[1], kSerTypeRecString, 0, "text2"),
    SER_FIELD(cMsgParams, texts[2], kSerTypeRecString, 0, "text3"),
    SER_FIELD(cMsgParams, texts[3], kSerTypeRecString, 0, "text4"),
    SER_END(),
};

const cSerFieldDesc kGuiErrorInfoFields[] = {
    SER_BASE(cGuiErrorInfo, cMsgParams),
    SER_FIELD(cGuiErrorInfo, value, kSerTypeDword, 0, "value"),
    SER_FIELD(cGuiErrorInfo, errorCode, kSerTypeDword, 0, "errorCode"),
    SER_FIELD(cGuiErrorInfo, type, kSerTypeRecString, 0, "type"),
    SER_END(),
};

// The bases chain: this list adds one text to cGuiErrorInfo, whose list in turn starts from
// cMsgParams. A field added to kMsgParamsFields therefore needs no copy here.
const cSerFieldDesc kLocalizedGuiErrorInfoFields[] = {
    SER_BASE(cLocalizedGuiErrorInfo, cGuiErrorInfo),
    SER_FIELD(cLocalizedGuiErrorInfo, localizedText, kSerTypeRecString, 0, "localizedText"),
    SER_END(),
};

// The field name is independent of the member's: m_info is known as "statInfo", so renaming the
// member must leave the string alone.
const cSerFieldDesc kThreatStatisticsFields[] = {
    SER_BASE(cThreatStatistics, cNDSPerformance),
    SER_FIELD(cThreatStatistics, m_info, kSerTypeBinary, 0, "statInfo"),
    SER_END(),
};

tSerObjFactory<cSerString> g_serStringFactory;
tSerObjFactory<cTyLastConnect> g_tyLastConnectFactory;
tSerObjFactory<cResolveThreatInfoToTextFile> g_resolveThreatInfoFactory;
tSerObjFactory<cConnectorRecord> g_connectorRecordFactory;
tSerObjFactory<cScanObject> g_scanObjectFactory;
tSerObjFactory<cQBScanRequest> g_qbScanRequestFactory;
tSerObjFactory<cMsgParams> g_msgParamsFactory;
tSerObjFactory<cGuiErrorInfo> g_guiErrorInfoFactory;
tSerObjFactory<cLocalizedGuiErrorInfo> g_localizedGuiErrorInfoFactory;
tSerObjFactory<cThreatStatistics> g_threatStatisticsFactory;

// A new record needs a row here as well as its list and factory; without the row it is not
// registered.
const cSerDescriptor kDescriptors[] = {
    SER_DESCRIPTOR(cSerString, kSerStringFields, g_serStringFactory),
    SER_DESCRIPTOR(cTyLastConnect, kTyLastConnectFields, g_tyLastConnectFactory),
    SER_DESCRIPTOR(cResolveThreatInfoToTextFile, kResolveThreatInfoFields, g_resolveThreatInfoFactory),
    SER_DESCRIPTOR(cConnectorRecord, kConnectorRecordFields, g_connectorRecordFactory),
    SER_DESCRIPTOR(cScanObject, kScanObjectFields, g_scanObjectFactory),
    SER_DESCRIPTOR(cQBScanRequest, kQBScanRequestFields, g_qbScanRequestFactory),
    SER_DESCRIPTOR(cMsgParams, kMsgParamsFields, g_msgParamsFactory),
    SER_DESCRIPTOR(cGuiErrorInfo, kGuiErrorInfoFields, g_guiErrorInfoFactory),
    SER_DESCRIPTOR(cLocalizedGuiErrorInfo, kLocalizedGuiErrorInfoFields, g_localizedGuiErrorInfoFactory),
    SER_DESCRIPTOR(cThreatStatistics, kThreatStatisticsFields, g_threatStatisticsFactory),
};

// The call is made for its effect, and the constant exists to have an initialiser that runs at
// load. It stays below the array and the factories, because statics of one source file are
// initialised from top to bottom.
const bool kRegistered = RegisterProductDescriptors(kDescriptors);

}  // namespace
}  // namespace velda::testbed

/*
 * Describes the detected, infected and quarantined object records and the scan and protection
 * settings, and registers them when the module loads. The object records form one line of descent
 * from cTaskHeader to cQBObject, and each table lists only what its own level adds. The two lines
 * meet in cInfectedObjectInfo, which contains a cProtectionSettings. The settings build on
 * cTaskSettings and use cEnabledStrItem, both of which are described by the task record tables, so
 * the two sets of tables belong together.
 */
#include "testbed/velda/product/threat_record_tables.h"

#include "common/records/threat_records.h"
#include "testbed/velda/framework/record_services.h"

namespace velda::testbed {
namespace {

// Used here for field10, field14 and the three time fields, while most other words use
// kSerTypeDword. The task record tables have their own copy of this constant.
constexpr uint32_t kI32 = 0x11;
// Takes the place of a serid for a pointer that may lead to more than one type of record; only the
// held member of cQBObject uses it here.
constexpr uint32_t kAnyRecord = kSerIdBase;

// The product's record that the protection settings hold.
class cProtectionExtra : public cSerializable {
  // Gives the record its serid, which field13 of the protection settings names through eSerId. The
  // class must therefore be defined above that table.
  SER_RECORD(cProtectionExtra, 0xF1A00, cSerializable);
  uint32_t value = 0;
};

// Needed even for a single word: without a table, a factory and a row, the framework would have no
// description of the record that field13 points to.
const cSerFieldDesc kProtectionExtraFields[] = {
    SER_FIELD(cProtectionExtra, value, kSerTypeDword, 0, "value"),
    SER_END(),
};

// The root of the object records, so it has no base entry. A field added here becomes part of all
// four records that descend from it.
const cSerFieldDesc kTaskHeaderFields[] = {
    SER_FIELD(cTaskHeader, field1, kSerTypeDword, 0, "field1"),
    SER_FIELD(cTaskHeader, field2, kSerTypeDword, 0, "field2"),
    SER_FIELD(cTaskHeader, words3, kSerTypeBinary, 0, "words3"),
    SER_FIELD(cTaskHeader, field4, kSerTypeDword, 0, "field4"),
    SER_FIELD(cTaskHeader, field5, kSerTypeRecString, 0, "field5"),
    SER_FIELD(cTaskHeader, field6, kSerTypeRecString, 0, "field6"),
    SER_FIELD(cTaskHeader, field7, kSerTypeDword, 0, "field7"),
    SER_END(),
};

// The header supplies seven fields, so the first one added is words8. The members with a type
// prefix are published without it: m_nObjectStatus becomes "objectStatus".
const cSerFieldDesc kObjectInfoFields[] = {
    SER_BASE(cObjectInfo, cTaskHeader),
    SER_FIELD(cObjectInfo, words8, kSerTypeBinary, 0, "words8"),
    SER_FIELD(cObjectInfo, m_nObjectStatus, kSerTypeDword, 0, "objectStatus"),
    SER_FIELD(cObjectInfo, field10, kI32, 0, "field10"),
    SER_FIELD(cObjectInfo, m_strObjectName, kSerTypeRecString, 0, "objectName"),
    SER_FIELD(cObjectInfo, flags, kSerTypeDword, 0, "flags"),
    SER_END(),
};

// Third level of the line. The name given to the framework is typed by hand next to the member, so
// renaming a member does not change the published name. The list item id needs the Qword type, as
// a Dword entry would cover only half of it. The last entry, field27, is a vector of plain words,
// whereas words15 and words26 are fixed blocks.
const cSerFieldDesc kDetectObjectInfoFields[] = {
    SER_BASE(cDetectObjectInfo, cObjectInfo),
    SER_FIELD(cDetectObjectInfo, m_strDetectName, kSerTypeRecString, 0, "detectName"),
    SER_FIELD(cDetectObjectInfo, m_nDetectType, kSerTypeDword, 0, "detectType"),
    SER_FIELD(cDetectObjectInfo, m_nObjectType, kSerTypeDword, 0, "objectType"),
    SER_FIELD(cDetectObjectInfo, m_nObjectKind, kSerTypeDword, 0, "objectKind"),
    SER_FIELD(cDetectObjectInfo, words15, kSerTypeBinary, 0, "words15"),
    SER_FIELD(cDetectObjectInfo, m_strUserName, kSerTypeRecString, 0, "userName"),
    SER_FIELD(cDetectObjectInfo, field17, kSerTypeRecString, 0, "field17"),
    SER_FIELD(cDetectObjectInfo, m_tmStoreTime, kI32, 0, "storeTime"),
    SER_FIELD(cDetectObjectInfo, field19, kSerTypeDword, 0, "field19"),
    SER_FIELD(cDetectObjectInfo, field20, kSerTypeDword, 0, "field20"),
    SER_FIELD(cDetectObjectInfo, m_qwListItemId, kSerTypeQword, 0, "listItemId"),
    SER_FIELD(cDetectObjectInfo, bytes22, kSerTypeBinary, 0, "bytes22"),
    SER_FIELD(cDetectObjectInfo, field23, kSerTypeDword, 0, "field23"),
    SER_FIELD(cDetectObjectInfo, field24, kSerTypeRecString, 0, "field24"),
    SER_FIELD(cDetectObjectInfo, field25, kSerTypeDword, 0, "field25"),
    SER_FIELD(cDetectObjectInfo, words26, kSerTypeBinary, 0, "words26"),
    SER_FIELD(cDetectObjectInfo, field27, kSerTypeDword, kSerFlagVector, "field27"),
    SER_END(),
};

// Carries on from field27 of its base with field28. The bytes of field32 have two flags, vector
// and stream vector, and are the only entry in this file to use the second; keep both when
// changing it. The protection settings have no pointer flag, so they are part of every infected
// object and are never absent.
const cSerFieldDesc kInfectedObjectInfoFields[] = {
    SER_BASE(cInfectedObjectInfo, cDetectObjectInfo),
    SER_FIELD(cInfectedObjectInfo, field28, kSerTypeDword, 0, "field28"),
    SER_FIELD(cInfectedObjectInfo, field29, kSerTypeRecString, 0, "field29"),
    SER_FIELD(cInfectedObjectInfo, field30, kSerTypeRecString, 0, "field30"),
    SER_FIELD(cInfectedObjectInfo, m_qwQBObjectId, kSerTypeQword, 0, "qbObjectId"),
    SER_FIELD(cInfectedObjectInfo, m_qwObjectDiscriminator, kSerTypeQword, 0, "objectDiscriminator"),
    SER_FIELD(cInfectedObjectInfo, field32, kSerTypeByte, kSerFlagVector | kSerFlagStreamVector, "field32"),
    SER_FIELD(cInfectedObjectInfo, m_tmLastCheckBaseDate, kI32, 0, "lastCheckBaseDate"),
    SER_FIELD(cInfectedObjectInfo, words34, kSerTypeBinary, 0, "words34"),
    SER_FIELD(cInfectedObjectInfo, field35, kSerTypeRecString, 0, "field35"),
    SER_FIELD(cInfectedObjectInfo, words36, kSerTypeBinary, 0, "words36"),
    SER_FIELD(cInfectedObjectInfo, protectionSettings, cProtectionSettings::eSerId, 0, "protectionSettings"),
    SER_END(),
};

// The end of the line: a cQBObject carries the fields of five tables, its own and those of four
// bases. The held member is a pointer to a record of any type, unlike protectionSettings in the
// base, which has a fixed type and lies inside the object.
const cSerFieldDesc kQBObjectFields[] = {
    SER_BASE(cQBObject, cInfectedObjectInfo),
    SER_FIELD(cQBObject, m_qwFileSize, kSerTypeQword, 0, "fileSize"),
    SER_FIELD(cQBObject, m_tmSentTime, kI32, 0, "sentTime"),
    SER_FIELD(cQBObject, qbWords, kSerTypeBinary, 0, "qbWords"),
    SER_FIELD(cQBObject, held, kAnyRecord, kSerFlagPointer, "held"),
    SER_END(),
};

// Used as the element type of field7 and field9 in the protection settings, so a change here
// affects both lists.
const cSerFieldDesc kObjectPathMaskFields[] = {
    SER_FIELD(cObjectPathMask, field1, kSerTypeRecString, 0, "field1"),
    SER_FIELD(cObjectPathMask, field2, kSerTypeDword, 0, "field2"),
    SER_END(),
};

// The base cTaskSettings has two fields of its own and two from cPolicySettings, which is why the
// block added here is words5.
const cSerFieldDesc kScanSettingsFields[] = {
    SER_BASE(cScanSettings, cTaskSettings),
    SER_FIELD(cScanSettings, words5, kSerTypeBinary, 0, "words5"),
    SER_END(),
};

// Continues at words6, after the five fields of its bases. Three members are vectors of records:
// field7 and field9 hold path masks, field11 holds cEnabledStrItem. The only pointer is field13,
// and its type is fixed to cProtectionExtra, so it does not use kAnyRecord.
const cSerFieldDesc kProtectionSettingsFields[] = {
    SER_BASE(cProtectionSettings, cScanSettings),
    SER_FIELD(cProtectionSettings, words6, kSerTypeBinary, 0, "words6"),
    SER_FIELD(cProtectionSettings, field7, cObjectPathMask::eSerId, kSerFlagVector, "field7"),
    SER_FIELD(cProtectionSettings, field8, kSerTypeDword, 0, "field8"),
    SER_FIELD(cProtectionSettings, field9, cObjectPathMask::eSerId, kSerFlagVector, "field9"),
    SER_FIELD(cProtectionSettings, field10, kSerTypeDword, 0, "field10"),
    SER_FIELD(cProtectionSettings, field11, cEnabledStrItem::eSerId, kSerFlagVector, "field11"),
    SER_FIELD(cProtectionSettings, words12, kSerTypeBinary, 0, "words12"),
    SER_FIELD(cProtectionSettings, field13, cProtectionExtra::eSerId, kSerFlagPointer, "field13"),
    SER_FIELD(cProtectionSettings, field14, kI32, 0, "field14"),
    SER_FIELD(cProtectionSettings, words15, kSerTypeBinary, 0, "words15"),
    SER_FIELD(cProtectionSettings, field16, kSerTypeRecString, 0, "field16"),
    SER_FIELD(cProtectionSettings, words17, kSerTypeBinary, 0, "words17"),
    SER_END(),
};

// One factory per record, defined above the rows that refer to it. The unnamed namespace keeps
// these names, like kDescriptors and kRegistered, from clashing with those of the other table
// files.
tSerObjFactory<cProtectionExtra> g_protectionExtraFactory;
tSerObjFactory<cTaskHeader> g_taskHeaderFactory;
tSerObjFactory<cObjectInfo> g_objectInfoFactory;
tSerObjFactory<cDetectObjectInfo> g_detectObjectInfoFactory;
tSerObjFactory<cInfectedObjectInfo> g_infectedObjectInfoFactory;
tSerObjFactory<cQBObject> g_qbObjectFactory;
tSerObjFactory<cObjectPathMask> g_objectPathMaskFactory;
tSerObjFactory<cScanSettings> g_scanSettingsFactory;
tSerObjFactory<cProtectionSettings> g_protectionSettingsFactory;

// Bases stand above the records derived from them. Records that belong to other table files have
// no row here, although they are named as base or element types above.
const cSerDescriptor kDescriptors[] = {
    SER_DESCRIPTOR(cProtectionExtra, kProtectionExtraFields, g_protectionExtraFactory),
    SER_DESCRIPTOR(cTaskHeader, kTaskHeaderFields, g_taskHeaderFactory),
    SER_DESCRIPTOR(cObjectInfo, kObjectInfoFields, g_objectInfoFactory),
    SER_DESCRIPTOR(cDetectObjectInfo, kDetectObjectInfoFields, g_detectObjectInfoFactory),
    SER_DESCRIPTOR(cInfectedObjectInfo, kInfectedObjectInfoFields, g_infectedObjectInfoFactory),
    SER_DESCRIPTOR(cQBObject, kQBObjectFields, g_qbObjectFactory),
    SER_DESCRIPTOR(cObjectPathMask, kObjectPathMaskFields, g_objectPathMaskFactory),
    SER_DESCRIPTOR(cScanSettings, kScanSettingsFields, g_scanSettingsFactory),
    SER_DESCRIPTOR(cProtectionSettings, kProtectionSettingsFields, g_protectionSettingsFactory),
};

// The only way these tables reach the framework, as nothing outside calls into this file. The
// source must be linked into the module for the initialiser to run. The order in which this file
// and the task record tables register is not fixed by the language.
const bool kRegistered = RegisterProductDescriptors(kDescriptors);

}  // namespace
}  // namespace velda::testbed

/*
 * Describes the host intrusion prevention records to the simulated framework, field by field, so
 * that it can create and convert them. Each record type has a field table and a factory, and a row
 * of kDescriptors joins the two with the type. The initialiser of kRegistered hands all rows over
 * at once. Tables refer to each other by serid and not by address, so their order among themselves
 * is free, but the factories and kDescriptors must stay above kRegistered.
 */
#include "testbed/velda/product/hips_record_tables.h"

#include "common/records/hips_records.h"
#include "testbed/velda/framework/record_services.h"

namespace velda::testbed {
namespace {

// The base serid, used where a field may hold a record of no fixed type; the other record fields
// name a concrete type.
constexpr uint32_t kAnyRecord = kSerIdBase;

const cSerFieldDesc kFirewallSettingsFields[] = {
    SER_FIELD(cFirewallSettings, words, kSerTypeBinary, 0, "words"),
    SER_END(),
};

// The members differ in kind, two strings and a number, so each needs its own entry and cannot
// share a binary one as the runs of words do.
const cSerFieldDesc kCategorizerFields[] = {
    SER_FIELD(CHipsCategorizerSettings, field1, kSerTypeRecString, 0, "field1"),
    SER_FIELD(CHipsCategorizerSettings, field2, kSerTypeRecString, 0, "field2"),
    SER_FIELD(CHipsCategorizerSettings, field3, kSerTypeDword, 0, "field3"),
    SER_END(),
};

const cSerFieldDesc kRuleItemFields[] = {
    SER_FIELD(CHipsRuleItem, words, kSerTypeBinary, 0, "words"),
    SER_END(),
};

// The children entry names the serid of cResource itself, so this one table describes a tree of
// whatever depth. held is reached through a pointer, while children is a vector of records.
const cSerFieldDesc kResourceFields[] = {
    SER_FIELD(cResource, field1, kSerTypeDword, 0, "field1"),
    SER_FIELD(cResource, field2, kSerTypeDword, 0, "field2"),
    SER_FIELD(cResource, field3, kSerTypeDword, 0, "field3"),
    SER_FIELD(cResource, field4, kSerTypeRecString, 0, "field4"),
    SER_FIELD(cResource, held, kAnyRecord, kSerFlagPointer, "held"),
    SER_FIELD(cResource, children, cResource::eSerId, kSerFlagVector, "children"),
    SER_END(),
};

// The vector flag also combines with a plain kind: field3 is a list of numbers, not of records.
const cSerFieldDesc kChainGroupFields[] = {
    SER_FIELD(cApplicationChainGroup, field1, kSerTypeDword, 0, "field1"),
    SER_FIELD(cApplicationChainGroup, field2, kSerTypeDword, 0, "field2"),
    SER_FIELD(cApplicationChainGroup, field3, kSerTypeDword, kSerFlagVector, "field3"),
    SER_END(),
};

// Recursive in the same way as cResource; every nested application carries its own chainGroups.
const cSerFieldDesc kApplicationFields[] = {
    SER_FIELD(cApplication, words1, kSerTypeBinary, 0, "words1"),
    SER_FIELD(cApplication, field7, kSerTypeRecString, 0, "field7"),
    SER_FIELD(cApplication, field8, kSerTypeRecString, 0, "field8"),
    SER_FIELD(cApplication, field9, kSerTypeRecString, 0, "field9"),
    SER_FIELD(cApplication, children, cApplication::eSerId, kSerFlagVector, "children"),
    SER_FIELD(cApplication, chainGroups, cApplicationChainGroup::eSerId, kSerFlagVector, "chainGroups"),
    SER_END(),
};

// The base entry brings in the fields of cTaskSettings. Records with flag 0 are embedded members,
// those with the vector flag are lists. field7 and field14 have the same element type and are told
// apart by their names.
const cSerFieldDesc kHipsSettingsFields[] = {
    SER_BASE(CHipsSettings, cTaskSettings),
    SER_FIELD(CHipsSettings, resources, cResource::eSerId, 0, "resources"),
    SER_FIELD(CHipsSettings, applications, cApplication::eSerId, 0, "applications"),
    SER_FIELD(CHipsSettings, field7, CHipsRuleItem::eSerId, kSerFlagVector, "field7"),
    SER_FIELD(CHipsSettings, firewall, cFirewallSettings::eSerId, 0, "firewall"),
    SER_FIELD(CHipsSettings, words9, kSerTypeBinary, 0, "words9"),
    SER_FIELD(CHipsSettings, field10, kSerTypeQword, 0, "field10"),
    SER_FIELD(CHipsSettings, words11, kSerTypeBinary, 0, "words11"),
    SER_FIELD(CHipsSettings, field12, kSerTypeByte, 0, "field12"),
    SER_FIELD(CHipsSettings, field13, kSerTypeByte, 0, "field13"),
    SER_FIELD(CHipsSettings, field14, CHipsRuleItem::eSerId, kSerFlagVector, "field14"),
    SER_FIELD(CHipsSettings, categorizer, CHipsCategorizerSettings::eSerId, 0, "categorizer"),
    SER_END(),
};

// The "HipsTask" local part: the four mirrors of the Hips settings; the
// product's own local words are not offered for conversion.
const cSerFieldDesc kHipsTaskLocalFields[] = {
    SER_BASE(cYvHipsTaskLocalSettings, cTaskSettings),
    SER_FIELD(cYvHipsTaskLocalSettings, hipsWord108, kSerTypeDword, 0, "hipsWord108"),
    SER_FIELD(cYvHipsTaskLocalSettings, hipsValue110, kSerTypeQword, 0, "hipsValue110"),
    SER_FIELD(cYvHipsTaskLocalSettings, hipsWord118, kSerTypeDword, 0, "hipsWord118"),
    SER_FIELD(cYvHipsTaskLocalSettings, hipsWord11C, kSerTypeDword, 0, "hipsWord11C"),
    SER_END(),
};

// The descriptors refer to these objects, so they need static lifetime and one instance for each
// record type.
tSerObjFactory<cFirewallSettings> g_firewallSettingsFactory;
tSerObjFactory<CHipsCategorizerSettings> g_categorizerFactory;
tSerObjFactory<CHipsRuleItem> g_ruleItemFactory;
tSerObjFactory<cResource> g_resourceFactory;
tSerObjFactory<cApplicationChainGroup> g_chainGroupFactory;
tSerObjFactory<cApplication> g_applicationFactory;
tSerObjFactory<CHipsSettings> g_hipsSettingsFactory;
tSerObjFactory<cYvHipsTaskLocalSettings> g_hipsTaskLocalFactory;

// The type, table and factory of a row must belong together, or one type would be read with the
// layout of another. A new record type needs a table, a factory and a row here.
const cSerDescriptor kDescriptors[] = {
    SER_DESCRIPTOR(cFirewallSettings, kFirewallSettingsFields, g_firewallSettingsFactory),
    SER_DESCRIPTOR(CHipsCategorizerSettings, kCategorizerFields, g_categorizerFactory),
    SER_DESCRIPTOR(CHipsRuleItem, kRuleItemFields, g_ruleItemFactory),
    SER_DESCRIPTOR(cResource, kResourceFields, g_resourceFactory),
    SER_DESCRIPTOR(cApplicationChainGroup, kChainGroupFields, g_chainGroupFactory),
    SER_DESCRIPTOR(cApplication, kApplicationFields, g_applicationFactory),
    SER_DESCRIPTOR(CHipsSettings, kHipsSettingsFields, g_hipsSettingsFactory),
    SER_DESCRIPTOR(cYvHipsTaskLocalSettings, kHipsTaskLocalFields, g_hipsTaskLocalFactory),
};

// Exists for the call in its initialiser. Statics of one source file that are initialised at run
// time are set up in order of definition, so standing last means the factories are constructed
// before they are registered.
const bool kRegistered = RegisterProductDescriptors(kDescriptors);

}  // namespace
}  // namespace velda::testbed

/*
 * Describes the firewall records to the simulated framework as data: a field table for each
 * record, a factory for it, and a descriptor that joins the two. Tables refer to other records by
 * their eSerId, so the settings record reaches rules, networks, ports and addresses through nested
 * entries. Initialising the last constant registers the whole descriptor list, which is why the
 * tables, factories and descriptors are all defined above it.
 */
#include "testbed/velda/product/firewall_record_tables.h"

#include "common/records/firewall_records.h"
#include "testbed/velda/framework/record_services.h"

namespace velda::testbed {
namespace {

constexpr uint32_t kU16 = 3;

// The address bytes form one binary entry, so they have no names of their own. SER_END closes the
// table, so a new field goes above it.
const cSerFieldDesc kIPv6Fields[] = {
    SER_FIELD(cIPv6, address, kSerTypeBinary, 0, "address"),
    SER_FIELD(cIPv6, scopeId, kSerTypeDword, 0, "scopeId"),
    SER_FIELD(cIPv6, zone, kSerTypeRecString, 0, "zone"),
    SER_END(),
};

// Both address forms have an entry whatever version holds; the table itself does not choose
// between them. The ipv6 entry is a nested cIPv6 record, with its own scopeId and zone.
const cSerFieldDesc kIPFields[] = {
    SER_FIELD(cIP, version, kSerTypeByte, 0, "version"),
    SER_FIELD(cIP, ipv4, kSerTypeDword, 0, "ipv4"),
    SER_FIELD(cIP, ipv6, cIPv6::eSerId, 0, "ipv6"),
    SER_END(),
};

const cSerFieldDesc kFWPortFields[] = {
    SER_FIELD(cFWPort, first, kU16, 0, "first"),
    SER_FIELD(cFWPort, second, kU16, 0, "second"),
    SER_END(),
};

// With kSerFlagVector the type code describes one element: ipv4List is a list of dwords and ipList
// a list of cIP records. The ipValues array has an entry for each element instead, with names that
// count from 1, so ipValues[0] is "ipValue1".
const cSerFieldDesc kFWAddressFields[] = {
    SER_FIELD(cFWAddress, text1, kSerTypeRecString, 0, "text1"),
    SER_FIELD(cFWAddress, text2, kSerTypeRecString, 0, "text2"),
    SER_FIELD(cFWAddress, ipv4List, kSerTypeDword, kSerFlagVector, "ipv4List"),
    SER_FIELD(cFWAddress, ipv4Values, kSerTypeBinary, 0, "ipv4Values"),
    SER_FIELD(cFWAddress, ipList, cIP::eSerId, kSerFlagVector, "ipList"),
    SER_FIELD(cFWAddress, ipValues[0], cIP::eSerId, 0, "ipValue1"),
    SER_FIELD(cFWAddress, ipValues[1], cIP::eSerId, 0, "ipValue2"),
    SER_FIELD(cFWAddress, ipValues[2], cIP::eSerId, 0, "ipValue3"),
    SER_END(),
};

// Ports and addresses are lists of nested records, kept apart for the first and second side. One
// address can go several levels down: an element of firstAddresses is a cFWAddress, its ipList
// holds cIP records, and each of those holds a cIPv6.
const cSerFieldDesc kFwBaseRuleFields[] = {
    SER_FIELD(cFwBaseRule, name, kSerTypeRecString, 0, "name"),
    SER_FIELD(cFwBaseRule, values, kSerTypeBinary, 0, "values"),
    SER_FIELD(cFwBaseRule, protocol, kSerTypeByte, 0, "protocol"),
    SER_FIELD(cFwBaseRule, direction, kSerTypeDword, 0, "direction"),
    SER_FIELD(cFwBaseRule, firstPorts, cFWPort::eSerId, kSerFlagVector, "firstPorts"),
    SER_FIELD(cFwBaseRule, firstAddresses, cFWAddress::eSerId, kSerFlagVector, "firstAddresses"),
    SER_FIELD(cFwBaseRule, secondPorts, cFWPort::eSerId, kSerFlagVector, "secondPorts"),
    SER_FIELD(cFwBaseRule, secondAddresses, cFWAddress::eSerId, kSerFlagVector, "secondAddresses"),
    SER_FIELD(cFwBaseRule, flags, kSerTypeDword, 0, "flags"),
    SER_FIELD(cFwBaseRule, byteValue, kSerTypeByte, 0, "byteValue"),
    SER_FIELD(cFwBaseRule, lastValue, kSerTypeDword, 0, "lastValue"),
    SER_END(),
};

// SER_BASE brings in cFwBaseRule, so only the two fields that a packet rule adds are listed here.
const cSerFieldDesc kFwPacketRuleFields[] = {
    SER_BASE(cFwPacketRule, cFwBaseRule),
    SER_FIELD(cFwPacketRule, packetByte1, kSerTypeByte, 0, "packetByte1"),
    SER_FIELD(cFwPacketRule, packetByte2, kSerTypeByte, 0, "packetByte2"),
    SER_END(),
};

// The rules are plain cFwBaseRule records, so packetByte1 and packetByte2 have no place in an
// application's rules. The entry for block5 is the only one in this table not named after its
// member.
const cSerFieldDesc kFwAppRuleFields[] = {
    SER_FIELD(cFwAppRule, field1, kSerTypeDword, 0, "field1"),
    SER_FIELD(cFwAppRule, text1, kSerTypeRecString, 0, "text1"),
    SER_FIELD(cFwAppRule, text2, kSerTypeRecString, 0, "text2"),
    SER_FIELD(cFwAppRule, field4, kSerTypeDword, 0, "field4"),
    SER_FIELD(cFwAppRule, block5, kSerTypeBinary, 0, "Hash"),
    SER_FIELD(cFwAppRule, rules, cFwBaseRule::eSerId, kSerFlagVector, "rules"),
    SER_FIELD(cFwAppRule, field7, kSerTypeDword, 0, "field7"),
    SER_END(),
};

// Here ipValue1 and ipValue2 are separate members, unlike the array elements behind the similar
// names in cFWAddress.
const cSerFieldDesc kAHFWNetworkFields[] = {
    SER_FIELD(cAHFWNetwork, ipv4Value1, kSerTypeDword, 0, "ipv4Value1"),
    SER_FIELD(cAHFWNetwork, ipv4Value2, kSerTypeDword, 0, "ipv4Value2"),
    SER_FIELD(cAHFWNetwork, name, kSerTypeRecString, 0, "name"),
    SER_FIELD(cAHFWNetwork, values, kSerTypeBinary, 0, "values"),
    SER_FIELD(cAHFWNetwork, ipValue1, cIP::eSerId, 0, "ipValue1"),
    SER_FIELD(cAHFWNetwork, ipValue2, cIP::eSerId, 0, "ipValue2"),
    SER_FIELD(cAHFWNetwork, lastValue, kSerTypeDword, 0, "lastValue"),
    SER_END(),
};

// The top of the nesting: packet rules, application rules and networks are three separate lists,
// each with its own record type. The base, cTaskSettings, is the one record these tables name that
// has no row in kDescriptors below.
const cSerFieldDesc kAHFWSettingsFields[] = {
    SER_BASE(cAHFWSettings, cTaskSettings),
    SER_FIELD(cAHFWSettings, mode, kSerTypeDword, 0, "mode"),
    SER_FIELD(cAHFWSettings, packetRules, cFwPacketRule::eSerId, kSerFlagVector, "packetRules"),
    SER_FIELD(cAHFWSettings, appRules, cFwAppRule::eSerId, kSerFlagVector, "appRules"),
    SER_FIELD(cAHFWSettings, networks, cAHFWNetwork::eSerId, kSerFlagVector, "networks"),
    SER_FIELD(cAHFWSettings, value1, kSerTypeDword, 0, "value1"),
    SER_FIELD(cAHFWSettings, value2, kSerTypeDword, 0, "value2"),
    SER_FIELD(cAHFWSettings, value3, kSerTypeDword, 0, "value3"),
    SER_FIELD(cAHFWSettings, value4, kSerTypeDword, 0, "value4"),
    SER_END(),
};

// The factories are typed by record and have static storage, so the descriptors can refer to them
// for as long as the module is loaded.
tSerObjFactory<cIPv6> g_ipv6Factory;
tSerObjFactory<cIP> g_ipFactory;
tSerObjFactory<cFWPort> g_fwPortFactory;
tSerObjFactory<cFWAddress> g_fwAddressFactory;
tSerObjFactory<cFwBaseRule> g_fwBaseRuleFactory;
tSerObjFactory<cFwPacketRule> g_fwPacketRuleFactory;
tSerObjFactory<cFwAppRule> g_fwAppRuleFactory;
tSerObjFactory<cAHFWNetwork> g_ahfwNetworkFactory;
tSerObjFactory<cAHFWSettings> g_ahfwSettingsFactory;

// Each row must pair a record with its own table and its own factory. A record stands below those
// it nests or derives from in this list, as cIP does below cIPv6. A new record needs a table, a
// factory and a row here.
const cSerDescriptor kDescriptors[] = {
    SER_DESCRIPTOR(cIPv6, kIPv6Fields, g_ipv6Factory),
    SER_DESCRIPTOR(cIP, kIPFields, g_ipFactory),
    SER_DESCRIPTOR(cFWPort, kFWPortFields, g_fwPortFactory),
    SER_DESCRIPTOR(cFWAddress, kFWAddressFields, g_fwAddressFactory),
    SER_DESCRIPTOR(cFwBaseRule, kFwBaseRuleFields, g_fwBaseRuleFactory),
    SER_DESCRIPTOR(cFwPacketRule, kFwPacketRuleFields, g_fwPacketRuleFactory),
    SER_DESCRIPTOR(cFwAppRule, kFwAppRuleFields, g_fwAppRuleFactory),
    SER_DESCRIPTOR(cAHFWNetwork, kAHFWNetworkFields, g_ahfwNetworkFactory),
    SER_DESCRIPTOR(cAHFWSettings, kAHFWSettingsFields, g_ahfwSettingsFactory),
};

// The constant exists for its initialiser, which runs the registration at load. Objects in one
// source file are initialised in the order of their definitions, so this has to stay below
// kDescriptors and the factories. The array is passed whole, so a new row needs no change here.
const bool kRegistered = RegisterProductDescriptors(kDescriptors);

}  // namespace
}  // namespace velda::testbed

// The firewall records: addresses parsed from text, the older-form
// migration of the stream hooks, and the assignment rules of the packet
// rule and the agent firewall settings.
#include "common/records/firewall_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/records/hips_records.h"
#include "common/records/ser_descriptor.h"
#include "tests/records/records_fixture.h"
#include "tests/support/vtable_slot.h"

namespace qvr::test {
namespace {

class FirewallRecordsTest : public RecordsTest {};

struct Ipv4Case {
  const char* text;
  bool accepted;
  uint32_t address;
};

// Each part may be decimal, octal with a leading 0 or hexadecimal with 0x, so 010 is 8 and 08 is
// refused, as 8 is no octal digit. Only one number or four parts are taken, not the two- and
// three-part short forms. A part ends at 255 and a single number at 4294967295; 4294967297 must be
// refused and not wrap round to 1.
const Ipv4Case kIpv4[] = {
    {"10.0.0.1", true, 0x0A000001},
    {"167772161", true, 0x0A000001},
    {"010.0.0.1", true, 0x08000001},
    {"0x0a.0.0.1", true, 0x0A000001},
    {"0X0A.0.0.1", true, 0x0A000001},
    {"0.0.0.0", true, 0},
    {"0", true, 0},
    {"255.255.255.255", true, 0xFFFFFFFF},
    {"4294967295", true, 0xFFFFFFFF},
    {"0xffffffff", true, 0xFFFFFFFF},
    {"037777777777", true, 0xFFFFFFFF},
    {"1.2.3.0x4", true, 0x01020304},
    {"10.1", false, 0},
    {"10.0.1", false, 0},
    {"1.2.3.4.5", false, 0},
    {"256.0.0.1", false, 0},
    {"1.2.3.256", false, 0},
    {"", false, 0},
    {"4294967296", false, 0},
    {"4294967297", false, 0},
    {"0x100000000", false, 0},
    {"08.0.0.1", false, 0},
    {"0.0.0.09", false, 0},
    {"0x", false, 0},
    {"0x.0.0.1", false, 0},
    {"1..2.3", false, 0},
    {".1.2.3", false, 0},
    {"1.2.3.", false, 0},
    {"1.2.3.4 ", false, 0},
    {"-1", false, 0},
    {"a.b.c.d", false, 0},
};

// GoogleTest finds this by argument lookup and prints the text of a failing case instead of the
// struct's raw bytes.
void PrintTo(const Ipv4Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Ipv4Test : public ::testing::TestWithParam<Ipv4Case> {};

TEST_P(Ipv4Test, ParsesTheOneNumberAndFourPartForms) {
  const Ipv4Case& c = GetParam();
  uint32_t address = 0xDEADBEEF;
  EXPECT_EQ(c.accepted, records::ParseIpv4(c.text, &address)) << c.text;
  EXPECT_EQ(c.accepted ? c.address : 0xDEADBEEF, address) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, Ipv4Test, ::testing::ValuesIn(kIpv4));

struct Ipv6Case {
  const char* text;
  bool accepted;
  const char* bytes;  // 32 hexadecimal digits, first group first (the text's order)
  const char* zone;
};

// A :: fills up to eight groups: 1:2::7:8 gives four groups and gets four of zero. It may appear
// once and must stand for at least one group, so it is refused beside eight written groups. A
// trailing IPv4 part counts as two groups, so without :: it needs exactly six before it; five and
// seven are refused. A zone has 1 to 15 characters: the one ending in o fits, the one ending in p
// does not.
const Ipv6Case kIpv6[] = {
    {"::1", true, "00000000000000000000000000000001", ""},
    {"::", true, "00000000000000000000000000000000", ""},
    {"1::", true, "00010000000000000000000000000000", ""},
    {"fe80::1%12", true, "fe800000000000000000000000000001", "12"},
    {"1:2:3:4:5:6:7:8", true, "00010002000300040005000600070008", ""},
    {"1:2::7:8", true, "00010002000000000000000000070008", ""},
    {"::ffff:1.2.3.4", true, "00000000000000000000ffff01020304", ""},
    {"1:2:3:4:5:6:1.2.3.4", true, "00010002000300040005000601020304", ""},
    {"ABCD::ef01", true, "abcd000000000000000000000000ef01", ""},
    {"::1%abcdefghijklmno", true, "00000000000000000000000000000001", "abcdefghijklmno"},
    {"::1%abcdefghijklmnop", false, nullptr, nullptr},
    {"::1%", false, nullptr, nullptr},
    {"1:2:3:4:5:6:7:8:9", false, nullptr, nullptr},
    {"1::2::3", false, nullptr, nullptr},
    {"::1::", false, nullptr, nullptr},
    {"1:2:3:4:5:6:7::8", false, nullptr, nullptr},
    {"1:2:3:4::5:6:7:8", false, nullptr, nullptr},
    {":1::", false, nullptr, nullptr},
    {"1:", false, nullptr, nullptr},
    {"12345::", false, nullptr, nullptr},
    {"1:2:3:4:5:1.2.3.4", false, nullptr, nullptr},
    {"1:2:3:4:5:6:7:1.2.3.4", false, nullptr, nullptr},
    {"::1.2.3", false, nullptr, nullptr},
    {"::256.1.1.1", false, nullptr, nullptr},
    {"::1.2.3.4.5", false, nullptr, nullptr},
    {"::1234.1.1.1", false, nullptr, nullptr},
    {"1:2:3:4:5:6:7:g", false, nullptr, nullptr},
    {"", false, nullptr, nullptr},
};

void PrintTo(const Ipv6Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

std::string HexOfText(const uint8_t (&address)[16]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  // The record keeps the lowest byte at index 0, so walking down from 15 gives the order of the
  // text: for ::1 address[0] is 1 and is printed last.
  for (int i = 15; i >= 0; --i) {
    text += kDigits[address[i] >> 4];
    text += kDigits[address[i] & 0xF];
  }
  return text;
}

// The base fixture is already a Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class Ipv6Test : public FirewallRecordsTest, public ::testing::WithParamInterface<Ipv6Case> {};

TEST_P(Ipv6Test, FromStringStoresTheAddressLowByteFirstAndItsZone) {
  const Ipv6Case& c = GetParam();
  cIP ip;
  ip.version = 9;  // a mark that a refused text leaves alone
  ip.ipv6.scopeId = 77;
  EXPECT_EQ(c.accepted, ip.FromString(c.text)) << c.text;
  if (!c.accepted) {
    EXPECT_EQ(9, ip.version) << c.text;
    EXPECT_EQ(std::string(32, '0'), HexOfText(ip.ipv6.address)) << c.text;
    return;
  }
  EXPECT_EQ(6, ip.version) << c.text;
  EXPECT_EQ(c.bytes, HexOfText(ip.ipv6.address)) << c.text;
  EXPECT_EQ(std::wstring(c.zone, c.zone + std::strlen(c.zone)), Text(ip.ipv6.zone)) << c.text;
  EXPECT_EQ(77u, ip.ipv6.scopeId) << "the zone never sets the scope id";
}

INSTANTIATE_TEST_SUITE_P(Table, Ipv6Test, ::testing::ValuesIn(kIpv6));

TEST_F(FirewallRecordsTest, FromStringTakesIpv4First) {
  cIP ip;
  ASSERT_TRUE(ip.FromString("10.0.0.1"));
  EXPECT_EQ(4, ip.version);
  EXPECT_EQ(0x0A000001u, ip.ipv4);
  ASSERT_TRUE(ip.FromString("::1"));
  EXPECT_EQ(6, ip.version);
  EXPECT_EQ(1, ip.ipv6.address[0]);
  // 2^32 + 1 fits neither form, and like the null text it leaves version 6 from the call before.
  EXPECT_FALSE(ip.FromString("4294967297"));
  EXPECT_FALSE(ip.FromString(nullptr));
  EXPECT_EQ(6, ip.version);
}

// CallSlot calls by position in the virtual table rather than by name, so a virtual method added
// or moved ahead of these slots shows up here.
TEST_F(FirewallRecordsTest, FromStringIsSlot12AndTheHooksSlots8And9) {
  cIP ip;
  EXPECT_TRUE(CallSlot<bool>(&ip, 12, "10.0.0.2"));
  EXPECT_EQ(0x0A000002u, ip.ipv4);
  EXPECT_FALSE(CallSlot<bool>(&ip, 12, "10.0.2"));
  cIPv6 v6;
  v6.scopeId = 5;
  CallSlot<void>(&v6, 9, static_cast<void*>(nullptr), 7u);
  EXPECT_EQ(L"5", Text(v6.zone));
  EXPECT_EQ(56u, CallSlot<uint32_t>(&ip, 4));
}

TEST_F(FirewallRecordsTest, AnAddressVectorResizesWithDefaultEntries) {
  cVector<cIP> ips;
  // Growing to an explicit size reserves exactly 3, unlike push_back, which grows to twice the
  // capacity and two more.
  ASSERT_EQ(0, records::ResizeIpVector(ips, 3));
  ASSERT_EQ(3u, ips.size());
  EXPECT_EQ(3u, ips.capacity());
  ips[2].FromString("fe80::1%zone");
  ASSERT_EQ(0, records::ResizeIpVector(ips, 1));
  EXPECT_EQ(1u, ips.size());
  ASSERT_EQ(0, records::ResizeIpVector(ips, 2));
  EXPECT_EQ(0, ips[1].version) << "a grown element is a default address";
  EXPECT_TRUE(ips[1].ipv6.zone.empty());
}

TEST_F(FirewallRecordsTest, LegacyHookMigratesThreeIpv4AddressesInOrder) {
  cFWAddress address;
  for (unsigned int v4 : {0x0A000001u, 0x0A000002u, 0xC0A80001u}) address.ipv4List.push_back(&v4);
  address.ipv4Values[0] = 1;
  address.ipv4Values[1] = 2;
  address.ipv4Values[2] = 3;
  // Leftovers of an IPv6 address in the entry to be migrated. Setting version 4 alone would keep
  // them; the hook has to clear them.
  address.ipValues[1].ipv6.address[3] = 0x55;
  address.ipValues[1].ipv6.zone.assign(L"eth0");

  address.OnStreamEvent(nullptr, 5);
  EXPECT_EQ(0u, address.ipList.size()) << "other event codes do nothing";

  // Code 6 starts the migration: ipv4List is rebuilt into ipList in the same order, and the three
  // ipv4Values go into ipValues.
  address.OnStreamEvent(nullptr, 6);
  ASSERT_EQ(3u, address.ipList.size());
  const uint32_t expected[] = {0x0A000001u, 0x0A000002u, 0xC0A80001u};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(4, address.ipList[i].version) << i;
    EXPECT_EQ(expected[i], address.ipList[i].ipv4) << i;
    EXPECT_TRUE(address.ipList[i].ipv6.zone.empty()) << i;
    EXPECT_EQ(4, address.ipValues[i].version) << i;
    EXPECT_EQ(i + 1, address.ipValues[i].ipv4) << i;
  }
  EXPECT_EQ(0, address.ipValues[1].ipv6.address[3]);
  EXPECT_TRUE(address.ipValues[1].ipv6.zone.empty());

  address.ipv4List.clear();
  address.OnStreamEvent(nullptr, 6);
  EXPECT_EQ(0u, address.ipList.size()) << "the list follows the older list's length";
}

TEST_F(FirewallRecordsTest, Ipv6HooksWriteTheScopeIdAsZone) {
  cIPv6 ip;
  ip.scopeId = 12;
  ip.OnStreamEvent(nullptr, 7);
  ip.OnStreamEvent2(nullptr, 3);
  EXPECT_TRUE(ip.zone.empty()) << "slot 8 reacts to 3 only, slot 9 to 7 only";
  ip.OnStreamEvent(nullptr, 3);
  EXPECT_EQ(L"12", Text(ip.zone));
  // The scope id is written as a signed decimal, so all bits set gives -1.
  ip.scopeId = 0xFFFFFFFF;
  ip.OnStreamEvent2(nullptr, 7);
  EXPECT_EQ(L"-1", Text(ip.zone));
}

TEST_F(FirewallRecordsTest, NetworkHooksMigrateBothAddresses) {
  // Both hooks answer to both codes, unlike those of cIPv6, where each has its own. The four
  // combinations each get a fresh record, so an earlier migration cannot hide a missing one.
  for (uint32_t code : {6u, 7u}) {
    for (bool second : {false, true}) {
      cAHFWNetwork network;
      network.ipv4Value1 = 0x01020304;
      network.ipv4Value2 = 0x05060708;
      network.ipValue1.ipv6.zone.assign(L"z");
      second ? network.OnStreamEvent2(nullptr, code) : network.OnStreamEvent(nullptr, code);
      EXPECT_EQ(4, network.ipValue1.version) << code;
      EXPECT_EQ(0x01020304u, network.ipValue1.ipv4) << code;
      EXPECT_TRUE(network.ipValue1.ipv6.zone.empty()) << code;
      EXPECT_EQ(4, network.ipValue2.version) << code;
      EXPECT_EQ(0x05060708u, network.ipValue2.ipv4) << code;
    }
  }
  cAHFWNetwork untouched;
  untouched.ipv4Value1 = 9;
  untouched.OnStreamEvent(nullptr, 2);
  EXPECT_EQ(0, untouched.ipValue1.version);
}

TEST_F(FirewallRecordsTest, PacketRuleHookCopiesTheFirstPacketByteForItsEntryOnly) {
  const cSerFieldDesc named = {0, "FwPacketRule", 0, 0, 0, 0, 0, nullptr, 0};
  const cSerFieldDesc other = {0, "packetRules", 0, 0, 0, 0, 0, nullptr, 0};
  cFwPacketRule rule;
  rule.packetByte1 = 0x42;
  // Each of these three calls misses one condition: the wrong entry name, the wrong code, no entry
  // at all. Only name and code together copy packetByte1, and until then byteValue keeps its
  // default 0xFF.
  rule.OnStreamEvent(const_cast<cSerFieldDesc*>(&other), 2);
  rule.OnStreamEvent(const_cast<cSerFieldDesc*>(&named), 3);
  rule.OnStreamEvent(nullptr, 2);
  EXPECT_EQ(0xFF, rule.byteValue);
  rule.OnStreamEvent(const_cast<cSerFieldDesc*>(&named), 2);
  EXPECT_EQ(0x42, rule.byteValue);
}

TEST_F(FirewallRecordsTest, FreshRulesHaveTheProductDefaults) {
  const cFwPacketRule rule;
  EXPECT_EQ(1u, rule.values[0]);
  EXPECT_EQ(6, rule.protocol);
  EXPECT_EQ(3u, rule.direction);
  EXPECT_EQ(0u, rule.flags);
  EXPECT_EQ(0xFF, rule.byteValue);
  EXPECT_EQ(1u, rule.lastValue);
  EXPECT_EQ(0xFF, rule.packetByte1);
  EXPECT_EQ(0, rule.packetByte2);
  const cAHFWSettings settings;
  EXPECT_EQ(2u, settings.mode);
  EXPECT_EQ(1440u, settings.value3);
  EXPECT_EQ(1u, settings.flag);
}

TEST_F(FirewallRecordsTest, PacketRuleFromABaseRuleKeepsItsPacketBytes) {
  cFwBaseRule base;
  base.name.assign(L"base");
  base.protocol = 17;
  base.firstPorts.push_back()->first = 53;
  cFwPacketRule rule;
  rule.packetByte1 = 7;
  rule.packetByte2 = 8;

  // The second argument demands the same type and the third only checks. A base rule is therefore
  // refused under the first, accepted without copying under the second, and copied when both are
  // false.
  EXPECT_EQ(records::kErrOtherType, rule.Assign(&base, true, false));
  EXPECT_EQ(6, rule.protocol);
  EXPECT_EQ(0, rule.Assign(&base, false, true));
  EXPECT_EQ(6, rule.protocol) << "check only copies nothing";

  EXPECT_EQ(0, rule.Assign(&base, false, false));
  EXPECT_EQ(L"base", Text(rule.name));
  EXPECT_EQ(17, rule.protocol);
  ASSERT_EQ(1u, rule.firstPorts.size());
  EXPECT_EQ(53, rule.firstPorts[0].first);
  EXPECT_EQ(7, rule.packetByte1);
  EXPECT_EQ(8, rule.packetByte2);

  cFwPacketRule source;
  source.packetByte1 = 1;
  source.packetByte2 = 2;
  // The same type passes the strict form, and now the packet bytes are copied as well.
  EXPECT_EQ(0, rule.Assign(&source, true, false));
  EXPECT_EQ(1, rule.packetByte1);
  EXPECT_EQ(2, rule.packetByte2);
  EXPECT_EQ(6, rule.protocol);

  cIP ip;
  // An address shares no assignable part with a rule, so even the lenient form refuses it and
  // leaves the rule as it was.
  EXPECT_EQ(records::kErrCannotAssign, rule.Assign(&ip, false, false));
  EXPECT_EQ(1, rule.packetByte1);
}

TEST_F(FirewallRecordsTest, PortFromAnAddressFailsWithoutTouchingTheBounds) {
  cFWPort port;
  port.first = 80;
  port.second = 81;
  cIP ip;
  EXPECT_EQ(records::kErrCannotAssign, port.Assign(&ip, false, false));
  // The strict type check comes first, so the same source gives a different error here.
  EXPECT_EQ(records::kErrOtherType, port.Assign(&ip, true, false));
  EXPECT_EQ(80, port.first);
  EXPECT_EQ(81, port.second);
}

TEST_F(FirewallRecordsTest, SettingsFromTaskSettingsOfAnotherTypeTakeTheTaskPartOnly) {
  CHipsSettings source;
  source.LockedFields[0] = 0x11;
  source.MandatoriedFields[3] = 0x22;
  source.flag = 5;
  cFwPacketRule held;
  held.packetByte2 = 9;
  source.held.assign(&held);

  cAHFWSettings settings;
  // Contents outside the shared task part: this rule and the mode must survive the lenient
  // assignment below.
  settings.packetRules.push_back();
  settings.mode = 7;
  EXPECT_EQ(records::kErrOtherType, settings.Assign(&source, true, false));
  EXPECT_EQ(0u, settings.LockedFields[0]);

  EXPECT_EQ(0, settings.Assign(&source, false, false));
  EXPECT_EQ(0x11u, settings.LockedFields[0]);
  EXPECT_EQ(0x22u, settings.MandatoriedFields[3]);
  EXPECT_EQ(5u, settings.flag);
  ASSERT_NE(nullptr, settings.held.get());
  // The holder keeps the concrete type of what it holds: the copy is still a packet rule.
  EXPECT_EQ(cFwPacketRule::eSerId, settings.held->GetSerId());
  EXPECT_NE(source.held.get(), settings.held.get()) << "the holder holds a copy";
  EXPECT_EQ(7u, settings.mode);
  EXPECT_EQ(1u, settings.packetRules.size());

  cAHFWSettings whole;
  EXPECT_EQ(0, whole.Assign(&settings, true, false));
  EXPECT_EQ(7u, whole.mode);
  EXPECT_EQ(1u, whole.packetRules.size());
  EXPECT_TRUE(whole.IsBasedOn(0x200));
  EXPECT_TRUE(whole.IsBasedOn(0x600));
}

TEST_F(FirewallRecordsTest, RuleVectorsGrowToTwiceAndTwoAndCopyPacketBytes) {
  cVector<cFwPacketRule> rules;
  for (uint8_t i = 0; i < 3; ++i) {
    cFwPacketRule* rule = rules.push_back();
    ASSERT_NE(nullptr, rule);
    // The pointer from push_back is used at once, since the next growth moves the elements.
    rule->packetByte2 = i;
    rule->firstPorts.push_back()->first = 100 + i;
  }
  // Capacity goes 0, 2, 6: the third rule finds 2 places taken and gets 2 * 2 + 2.
  EXPECT_EQ(6u, rules.capacity());
  cVector<cFwPacketRule> copy;
  ASSERT_EQ(0, copy.assign(rules));
  ASSERT_EQ(3u, copy.size());
  for (uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(i, copy[i].packetByte2);
    EXPECT_EQ(100 + i, copy[i].firstPorts[0].first);
    // Each copied rule needs a port array of its own; a shared one would be freed twice.
    EXPECT_NE(rules[i].firstPorts.m_data, copy[i].firstPorts.m_data);
  }
}

}  // namespace
}  // namespace qvr::test

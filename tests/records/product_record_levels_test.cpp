// Assignment across the levels of the product's settings, statistics,
// threat, device, notification and message records: one table of cases,
// each building its destination and source, assigning, and checking which
// fields moved and which stayed.
#include <gtest/gtest.h>

#include <functional>

#include "common/records/device_records.h"
#include "common/records/message_records.h"
#include "common/records/notification_records.h"
#include "common/records/product_settings_records.h"
#include "common/records/threat_records.h"
#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

// kOtherType answers an exact-only Assign (second argument true) when the source has another type.
// kCannotAssign answers a source that shares no assignable level with the destination.
constexpr velda::result_t kOtherType = velda::Code(0x800000C0u);
constexpr velda::result_t kCannotAssign = velda::Code(0x8000005Du);

// The name appears in failure output, while expected is compared outside the lambda, so run only
// has to check fields and return the code.
struct LevelCase {
  const char* name;
  velda::result_t expected;
  // Builds both records, calls Assign, checks the fields and returns its result.
  std::function<velda::result_t()> run;
};

void SetCounters(cNDSStatistics& s, uint32_t a, uint32_t b, uint32_t c) {
  s.counters[0] = a;
  s.counters[1] = b;
  s.counters[2] = c;
}
std::vector<uint32_t> Counters(const cNDSStatistics& s) { return {s.counters[0], s.counters[1], s.counters[2]}; }

// A statistics record whose every field differs from the defaults.
cNDSStatistics Statistics(uint32_t seed) {
  // Seed 1 gives 1, 2, 3, 4, 5 in the single fields and counters 10, 20, 30; seed 5 gives 5 to 9
  // and 50, 100, 150. No field agrees between the two, so a value found in the wrong record is
  // easy to tell. The header word is not set here.
  cNDSStatistics s;
  s.field1 = seed;
  s.stat3 = static_cast<int32_t>(seed + 1);
  s.words5[0] = seed + 2;
  s.stat5 = seed + 3;
  s.stats9[0] = static_cast<int32_t>(seed + 4);
  SetCounters(s, seed * 10, seed * 20, seed * 30);
  return s;
}

// Each case builds fresh records inside its lambda, so no state passes from one to the next and
// the order does not matter. The second argument of Assign asks for an exact type match. The third
// depends on the record: statistics add up their counters, while settings and messages only check
// whether the assignment would be accepted.
const LevelCase kLevels[] = {
    {"statistics accumulate their counters and nothing else", 0,
     [] {
       cNDSStatistics to = Statistics(1);
       cNDSStatistics from = Statistics(5);
       // The header word is set to a value of its own because neither accumulating nor copying may
       // touch it.
       to.m_headerWord = 9;
       SetCounters(to, 10, 20, 30);
       SetCounters(from, 1, 2, 3);
       // The third argument turns the copy into an addition: 10 + 1, 20 + 2 and 30 + 3 give 11, 22
       // and 33, while the other fields keep the values of seed 1.
       const velda::result_t result = to.Assign(&from, false, true);
       EXPECT_EQ((std::vector<uint32_t>{11, 22, 33}), Counters(to));
       EXPECT_EQ(1u, to.field1);
       EXPECT_EQ(2, to.stat3);
       EXPECT_EQ(3u, to.words5[0]);
       EXPECT_EQ(4u, to.stat5);
       EXPECT_EQ(5, to.stats9[0]);
       EXPECT_EQ(9u, to.m_headerWord);
       return result;
     }},
    {"accumulated counters wrap at 32 bits", 0,
     [] {
       cNDSStatistics to, from;
       // Unsigned addition wraps without saturating: 0xFFFFFFFF + 2 gives 1 and 0xFFFFFFFE + 2
       // gives 0. Exact matching is on as well, and two records of the same type still accumulate.
       SetCounters(to, 0xFFFFFFFF, 0xFFFFFFFE, 0);
       SetCounters(from, 2, 2, 0);
       const velda::result_t result = to.Assign(&from, true, true);
       EXPECT_EQ((std::vector<uint32_t>{1, 0, 0}), Counters(to));
       return result;
     }},
    {"statistics without the third argument become an exact copy", 0,
     [] {
       cNDSStatistics to = Statistics(1);
       const cNDSStatistics from = Statistics(5);
       to.m_headerWord = 9;
       // Counters are replaced here, not added: the first ends as 50, where accumulating would
       // give 60.
       const velda::result_t result = to.Assign(&from, true, false);
       EXPECT_EQ((std::vector<uint32_t>{50, 100, 150}), Counters(to));
       EXPECT_EQ(5u, to.field1);
       EXPECT_EQ(6, to.stat3);
       EXPECT_EQ(7u, to.words5[0]);
       EXPECT_EQ(8u, to.stat5);
       EXPECT_EQ(9, to.stats9[0]);
       EXPECT_EQ(9u, to.m_headerWord);
       return result;
     }},
    {"performance into statistics copies the eight performance words", 0,
     [] {
       cNDSStatistics to = Statistics(1);
       cNDSPerformance from;
       from.field1 = 40;
       from.words5[3] = 41;
       // The source sets only two of its words, but its defaults are copied too, so words5[0]
       // falls from 3 to 0. What only the statistics record has, such as stat3, stat5 and the
       // counters, stays.
       const velda::result_t result = to.Assign(&from, false, false);
       EXPECT_EQ(40u, to.field1);
       EXPECT_EQ(41u, to.words5[3]);
       EXPECT_EQ(0u, to.words5[0]);
       EXPECT_EQ(2, to.stat3);
       EXPECT_EQ((std::vector<uint32_t>{10, 20, 30}), Counters(to));
       EXPECT_EQ(4u, to.stat5);
       return result;
     }},
    {"performance into statistics with the third argument copies nothing", 0,
     [] {
       cNDSStatistics to = Statistics(1);
       cNDSPerformance from;
       from.field1 = 40;
       // A performance record has no counters to add, so the call succeeds and moves nothing, not
       // even the fields both types share.
       const velda::result_t result = to.Assign(&from, false, true);
       EXPECT_EQ(1u, to.field1);
       EXPECT_EQ((std::vector<uint32_t>{10, 20, 30}), Counters(to));
       return result;
     }},
    {"performance into statistics exact-only", kOtherType,
     [] {
       cNDSStatistics to = Statistics(1);
       cNDSPerformance from;
       from.field1 = 40;
       // The type is refused before the first field moves, so both checked words keep their seed
       // values.
       const velda::result_t result = to.Assign(&from, true, false);
       EXPECT_EQ(1u, to.field1);
       EXPECT_EQ(3u, to.words5[0]);
       return result;
     }},
    {"statistics take no unrelated record", kCannotAssign,
     [] {
       cNDSStatistics to = Statistics(1);
       const cBLState from;
       // Accumulating does not excuse a wrong type: unlike the performance record above, this
       // source shares no level and gets an error, not a silent success.
       const velda::result_t result = to.Assign(&from, false, true);
       EXPECT_EQ((std::vector<uint32_t>{10, 20, 30}), Counters(to));
       return result;
     }},
    {"product statistics take the task statistics level", 0,
     [] {
       cBLStatistics to;
       // The source has no field7, so the 5 must survive; field6 must also keep its 160 entries.
       to.field7 = 5;
       cNDSPerformance from;
       from.field2 = 6;
       const velda::result_t result = to.Assign(&from, false, false);
       EXPECT_EQ(6u, to.field2);
       EXPECT_EQ(5u, to.field7);
       EXPECT_EQ(160u, to.field6.size());
       return result;
     }},
    {"a detected object into a quarantine object copies the detected levels", 0,
     [] {
       cQBObject to;
       // These four fields are missing from a detected object. Giving them values first shows that
       // the assignment neither overwrites them nor resets them to defaults.
       to.field28 = 5;
       to.m_qwQBObjectId = 6;
       to.m_qwFileSize = 7;
       to.m_tmLastCheckBaseDate = 8;
       cDetectObjectInfo from;
       from.m_strDetectName.assign(L"detected");
       from.m_qwListItemId = 0x1234;
       from.field1 = 3;
       from.m_nObjectStatus = 10;
       // The source fields come from different levels, field1 from the task header and the others
       // from the detected object, so one call has to copy the whole shared chain.
       const velda::result_t result = to.Assign(&from, false, false);
       EXPECT_EQ(L"detected", Text(to.m_strDetectName));
       EXPECT_EQ(0x1234u, to.m_qwListItemId);
       EXPECT_EQ(3u, to.field1);
       EXPECT_EQ(10u, to.m_nObjectStatus);
       EXPECT_EQ(5u, to.field28);
       EXPECT_EQ(6u, to.m_qwQBObjectId);
       EXPECT_EQ(7u, to.m_qwFileSize);
       EXPECT_EQ(8, to.m_tmLastCheckBaseDate);
       return result;
     }},
    {"a detected object into a quarantine object exact-only", kOtherType,
     [] {
       cQBObject to;
       to.m_strDetectName.assign(L"kept");
       cDetectObjectInfo from;
       from.m_strDetectName.assign(L"detected");
       // The same pair of types as in the case before, now with exact matching: the shared levels
       // no longer count and the old name stays.
       const velda::result_t result = to.Assign(&from, true, false);
       EXPECT_EQ(L"kept", Text(to.m_strDetectName));
       return result;
     }},
    {"an infected object into a quarantine object keeps the quarantine fields", 0,
     [] {
       cQBObject to;
       to.m_qwFileSize = 7;
       to.m_tmSentTime = 9;
       cInfectedObjectInfo from;
       // The infected object carries this id itself, so here it replaces the destination's, unlike
       // in the detected-object case where it stayed at 6. File size and sent time exist only in
       // the quarantine record and stay.
       from.m_qwQBObjectId = 0x99;
       from.protectionSettings.words6[0] = 44;
       const velda::result_t result = to.Assign(&from, false, false);
       EXPECT_EQ(0x99u, to.m_qwQBObjectId);
       EXPECT_EQ(44u, to.protectionSettings.words6[0]);
       EXPECT_EQ(7u, to.m_qwFileSize);
       EXPECT_EQ(9, to.m_tmSentTime);
       return result;
     }},
    {"a record based only on the task header gives its seven fields", 0,
     [] {
       cDetectObjectInfo to;
       // Status and name lie below the header level, so a source that is only a header must leave
       // them alone.
       to.m_nObjectStatus = 4;
       to.m_strDetectName.assign(L"kept");
       cTaskHeader from;
       from.field1 = 1;
       from.field2 = 2;
       from.words3[1] = 3;
       from.field4 = 4;
       from.field5.assign(L"five");
       from.field6.assign(L"six");
       from.field7 = 7;
       const velda::result_t result = to.Assign(&from, false, false);
       // words3[0] is never set in this case, so the expected 0xFFFFFFFF is its default; the other
       // numbers come from the source.
       EXPECT_EQ((std::vector<uint32_t>{1, 2, 0xFFFFFFFF, 3, 4, 7}),
                 (std::vector<uint32_t>{to.field1, to.field2, to.words3[0], to.words3[1], to.field4, to.field7}));
       EXPECT_EQ(L"five", Text(to.field5));
       EXPECT_EQ(L"six", Text(to.field6));
       EXPECT_EQ(4u, to.m_nObjectStatus);
       EXPECT_EQ(L"kept", Text(to.m_strDetectName));
       return result;
     }},
    {"protection settings take the scan level", 0,
     [] {
       cProtectionSettings to;
       // words6 belongs to the protection level, which a scan record lacks, so the 77 has to stay
       // while the three scan fields are replaced.
       to.words6[0] = 77;
       cScanSettings from;
       from.words5[8] = 5;
       from.flag = 0;
       from.LockedFields[0] = 1;
       const velda::result_t result = to.Assign(&from, false, false);
       EXPECT_EQ(5u, to.words5[8]);
       EXPECT_EQ(0u, to.flag);
       EXPECT_EQ(1u, to.LockedFields[0]);
       EXPECT_EQ(77u, to.words6[0]);
       return result;
     }},
    {"product settings take the task settings of another record", 0,
     [] {
       cBLSettings to;
       to.field40 = 3;
       // Neither of these two types is the other's base; they meet at the task settings, and only
       // that level moves.
       cProtectionSettings from;
       from.flag = 0;
       from.MandatoriedFields[2] = 8;
       // The held record is a local of this lambda, and the settings under test must end up with a
       // held object that reports the same type id.
       cObjectPathMask held;
       EXPECT_TRUE(from.held.assign(&held));
       const velda::result_t result = to.Assign(&from, false, false);
       EXPECT_EQ(0u, to.flag);
       EXPECT_EQ(8u, to.MandatoriedFields[2]);
       EXPECT_NE(nullptr, to.held.get());
       // The null check above does not stop the case, and a fatal assertion cannot be used in a
       // lambda that returns a value, so this line needs its own guard.
       if (to.held) EXPECT_EQ(cObjectPathMask::eSerId, to.held->GetSerId());
       EXPECT_EQ(3u, to.field40);
       return result;
     }},
    {"product settings with check-only change nothing", 0,
     [] {
       cBLSettings to;
       cProtectionSettings from;
       from.flag = 0;
       // For settings the third argument means check only: the answer is 0 because the types fit,
       // yet flag keeps its initial 1 and does not take the source's 0.
       const velda::result_t result = to.Assign(&from, false, true);
       EXPECT_EQ(1u, to.flag);
       return result;
     }},
    {"a localized error from a plain error keeps its localized text", 0,
     [] {
       cLocalizedGuiErrorInfo to(1, 2);
       // Only the localized record has this text, so a plain error must replace the code, type and
       // parameters around it without clearing it.
       to.localizedText.assign(L"localized");
       cGuiErrorInfo from;
       from.errorCode = 0x80000041;
       from.type.assign(L"type");
       from.texts[3].assign(L"param");
       const velda::result_t result = to.Assign(&from, false, false);
       EXPECT_EQ(0x80000041u, to.errorCode);
       EXPECT_EQ(L"type", Text(to.type));
       EXPECT_EQ(L"param", Text(to.texts[3]));
       EXPECT_EQ(L"localized", Text(to.localizedText));
       return result;
     }},
    {"a localized error from message parameters takes only them", 0,
     [] {
       cLocalizedGuiErrorInfo to(1, 2);
       cMsgParams from;
       from.values[5] = 6;
       // Message parameters are the lowest level the two share. The constructor's 1 and 2 sit
       // above it and stay, while values[5] is taken over.
       const velda::result_t result = to.Assign(&from, false, false);
       EXPECT_EQ(6u, to.values[5]);
       EXPECT_EQ(1u, to.errorCode);
       EXPECT_EQ(2u, to.value);
       return result;
     }},
    {"a localized error from a plain error exact-only", kOtherType,
     [] {
       cLocalizedGuiErrorInfo to(1, 2);
       cGuiErrorInfo from;
       from.errorCode = 3;
       // A plain error is accepted without exact matching, as shown above, so this refusal comes
       // from the second argument alone.
       const velda::result_t result = to.Assign(&from, true, false);
       EXPECT_EQ(1u, to.errorCode);
       return result;
     }},
    {"the adapter takes an adapter's block", 0,
     [] {
       cThreatStatistics to;
       threats::StatInfo info;
       info.values[0] = 5;
       cThreatStatistics from(info);
       from.field1 = 6;
       // Between two adapters both parts move: the statistics block and the performance fields
       // around it.
       const velda::result_t result = to.Assign(&from, true, false);
       EXPECT_EQ(5u, to.m_info.values[0]);
       EXPECT_EQ(6u, to.field1);
       return result;
     }},
    {"the adapter hands a performance record to its performance level", 0,
     [] {
       threats::StatInfo info;
       info.values[0] = 5;
       cThreatStatistics to(info);
       cNDSPerformance from;
       from.words5[2] = 7;
       // The source has no statistics block, so only the performance part is assigned and the
       // block keeps its 5.
       const velda::result_t result = to.Assign(&from, false, false);
       EXPECT_EQ(7u, to.words5[2]);
       EXPECT_EQ(5u, to.m_info.values[0]);
       return result;
     }},
    {"the adapter exact-only", kOtherType,
     [] {
       cThreatStatistics to;
       cNDSPerformance from;
       from.words5[2] = 7;
       // The refusal comes first, so words5[2] stays at its default 0 and does not become 7.
       const velda::result_t result = to.Assign(&from, true, false);
       EXPECT_EQ(0u, to.words5[2]);
       return result;
     }},
    {"ids into a device request", kCannotAssign,
     [] {
       cDcDeviceInfoRequest to;
       // One entry in the list makes a wrongly cleared destination visible, since a failed Assign
       // must leave the list as it was.
       to.devices.push_back()->kind = 3;
       cVulnerabilityInfoIDs from;
       const velda::result_t result = to.Assign(&from, false, false);
       EXPECT_EQ(1u, to.devices.size());
       return result;
     }},
    {"ids into a device request exact-only", kOtherType,
     [] {
       cDcDeviceInfoRequest to;
       const cVulnerabilityInfoIDs from;
       // The same two types as above, but now the answer is kOtherType and not kCannotAssign: the
       // exact test comes before the search for a shared level.
       return to.Assign(&from, true, false);
     }},
    {"a component's notifications into a severity's", kCannotAssign,
     [] {
       cBLNotifySettingsPerSeverity_TRV to;
       to.severity = 2;
       cBLNotifySettingsPerComponent_TRV from;
       from.componentId = 4;
       // A component contains severities, but containing is not being based on: the two share no
       // assignable level, and severity stays 2.
       const velda::result_t result = to.Assign(&from, false, false);
       EXPECT_EQ(2u, to.severity);
       return result;
     }},
    {"a queued message takes no text holder", kCannotAssign,
     [] {
       cConnectorRecord to;
       to.messageId = 3;
       // The holder has no target, so its destruction at the end of the case writes nothing.
       const cSerString from;
       const velda::result_t result = to.Assign(&from, false, false);
       EXPECT_EQ(3u, to.messageId);
       return result;
     }},
    {"a queued message with check-only changes nothing", 0,
     [] {
       cConnectorRecord to, from;
       from.messageId = 3;
       // Check-only applies between records of the same type too: the call reports success and the
       // id stays 0.
       const velda::result_t result = to.Assign(&from, false, true);
       EXPECT_EQ(0u, to.messageId);
       return result;
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LevelCase and be declared before the suite is instantiated. Without it a failing case would be
// printed as raw bytes.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class ProductRecordLevelsTest : public RecordsTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ProductRecordLevelsTest, AssignsTheLevelsItTakes) {
  const LevelCase& c = GetParam();
  // The case runs while this comparison is evaluated, so its own field checks report first and the
  // result code is compared last.
  EXPECT_EQ(c.expected, c.run()) << c.name;
}

// The table holds std::function objects and is filled at start-up. It must stay defined above this
// line in the same source file so that it is ready when its values are copied.
INSTANTIATE_TEST_SUITE_P(Cases, ProductRecordLevelsTest, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                           // Test names may contain only letters, digits and underscores, and the
                           // case names have spaces, so the index is used. A case inserted in the
                           // middle renumbers those after it, which matters to test filters.
                           return "case" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace qvr::test

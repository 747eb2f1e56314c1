// The product's threat description as the record the list code reads: the
// times, the status rules, every field carried; a threat loaded from the
// threat manager by its id, and what leaves the record untouched.
#include "connector/packers/qb_object.h"

#include <gtest/gtest.h>

#include "common/remote_helpers.h"
#include "connector/list_sources/threat_helpers.h"
#include "testbed/velda/control.h"
#include "testbed/velda/product/threat_manager_control.h"
#include "tests/support/bound_framework.h"

namespace {

// Checks how a threat's description becomes a record, first through the two conversions alone and
// then through a lookup by id. The conversions are driven by tables of inputs and results,
// including values that overflow or lie outside the usual range. For the lookup, two threats are
// placed in different collections, and a record carrying an id and recognisable marks is passed
// in. Marks that survive show that nothing was written, which is the rule for a missing id, an
// unknown threat and a failed lookup.
constexpr velda::result_t kForced = static_cast<velda::result_t>(0x8000BEEF);

// A count of 100-nanosecond units since 1601 and the signed 32-bit seconds since 1970 it must
// become.
struct TimeCase {
  uint64_t fileTime;
  int32_t seconds;
};
// The offset 116444736000000000 is subtracted, the rest divided by 10000000 and cut to 32 bits; a
// negative outcome becomes 0x7FFFFFFF. Zero is a case of its own giving -1, as the formula would
// make it 1240428288. For input 1 the quotient is -11644473599, and adding 3 times 2^32 gives
// 1240428289, which is positive and therefore kept.
const TimeCase kTimes[] = {
    {0, -1},
    {116444736000000000ull, 0},
    {116444736000000000ull - 10000000, 0x7FFFFFFF},
    {116444736000000000ull + 10000000, 1},
    {116444736000000000ull + 19999999, 1},
    {116444736000000000ull - 9999999, 0},  // truncated toward zero
    {116444736000000000ull + 0x7FFFFFFFull * 10000000, 0x7FFFFFFF},
    {116444736000000000ull + 0x80000000ull * 10000000, 0x7FFFFFFF},  // negative in 32 bits
    {116444736000000000ull + 0x100000005ull * 10000000, 5},          // kept as its low 32 bits
    {1, 1240428289},  // before 1970: the low 32 bits of the negative quotient, positive here
};

TEST(FileTimeToTime32, ByTable) {
  for (const TimeCase& c : kTimes) EXPECT_EQ(c.seconds, FileTimeToTime32(c.fileTime)) << c.fileTime;
}

// The four inputs that decide the status, and the status the record must get.
struct StatusCase {
  uint32_t status;
  uint32_t kind;
  uint32_t objectType;
  uint32_t flags;
  uint32_t expected;
};
// Flags 1 turns the status into 5 unless it is 9, and this goes before the other rule: 41 with
// kind 0x10006 and type 70 gives 5, not 4. Without the flag, 41 becomes 4 for that kind when the
// type is 70 or 3. Type 4, kind 0x10005 or status 40 each break one condition and leave the status
// alone.
const StatusCase kStatuses[] = {
    {41, 0x10006, 70, 0, 4},  {41, 0x10006, 3, 0, 4},  {41, 0x10006, 4, 0, 41}, {41, 0x10005, 70, 0, 41},
    {40, 0x10006, 70, 0, 40}, {41, 0x10006, 70, 1, 5}, {9, 0, 0, 1, 9},         {9, 0x10006, 70, 1, 9},
    {7, 0, 0, 1, 5},          {7, 0, 0, 2, 7},         {0, 0, 0, 0, 0},
};

class ThreatRecords : public ::testing::Test {
 protected:
  qvr::test::BoundFramework framework_;
};

TEST_F(ThreatRecords, StatusRulesByTable) {
  for (const StatusCase& c : kStatuses) {
    threats::ThreatItemDescription d;
    d.status = c.status;
    d.kind = c.kind;
    d.objectType = c.objectType;
    d.flags = c.flags;
    // A new record for each row, so a status left by the row before cannot pass for a result.
    cInfectedObjectInfo record;
    ThreatItemDescriptionToInfectedObjectInfo(d, record);
    EXPECT_EQ(c.expected, record.m_nObjectStatus) << c.status << " " << c.kind << " " << c.objectType << " " << c.flags;
  }
}

TEST_F(ThreatRecords, EveryFieldIsCarried) {
  threats::ThreatItemDescription d;
  // Status 3 is touched by neither status rule, so it must arrive unchanged.
  d.status = 3;
  d.kind = 0x10001;
  d.objectName = L"C:\\dir\\\u00e9.exe";
  d.detectName = "Trojan.Win32.Test";
  d.objectType = 30;
  d.detectType = 2;
  d.userName = L"DOMAIN\\user";
  // 1000 seconds after 1970, so the record's time must read 1000; the zero base date below takes
  // the other path and becomes -1.
  d.storeTime = 116444736000000000ull + 1000ull * 10000000;
  d.threatId = 0x1122334455667788ull;
  d.discriminator = 99;
  d.lastCheckBaseDate = 0;
  d.qbObjectId = 0x0123456789ABCDEFull;
  cInfectedObjectInfo record;
  ThreatItemDescriptionToInfectedObjectInfo(d, record);
  EXPECT_EQ(0x10001u, record.m_nObjectKind);
  EXPECT_EQ(3u, record.m_nObjectStatus);
  EXPECT_EQ(std::wstring(L"C:\\dir\\\u00e9.exe"), record.m_strObjectName.c_str());
  EXPECT_EQ(std::wstring(L"Trojan.Win32.Test"), record.m_strDetectName.c_str());
  EXPECT_EQ(30u, record.m_nObjectType);
  EXPECT_EQ(2u, record.m_nDetectType);
  EXPECT_EQ(std::wstring(L"DOMAIN\\user"), record.m_strUserName.c_str());
  EXPECT_EQ(1000, record.m_tmStoreTime);
  EXPECT_EQ(0x1122334455667788ull, record.m_qwListItemId);
  EXPECT_EQ(99u, record.m_qwObjectDiscriminator);
  EXPECT_EQ(-1, record.m_tmLastCheckBaseDate);
  EXPECT_EQ(0x0123456789ABCDEFull, record.m_qwQBObjectId);
}

class LoadQBObjectTest : public ThreatRecords {
 protected:
  // The framework is a member of the base class and so is already bound when this runs. One entry
  // is filled and then changed for the second threat, which keeps the first one's quarantine id,
  // detection name and user.
  void SetUp() override {
    control_ = VdTestControl();
    velda::testbed::ThreatEntry entry;
    entry.threatId = 0x51;
    entry.status = 41;
    entry.kind = 0x10006;
    entry.qbObjectId = 0xABCDEF;
    entry.detectName = "Web.Threat";
    entry.objectName = L"http://example.test/x";
    entry.userName = L"someone";
    control_->Threats()->AddThreat(threats::kCollectionQuarantine, entry);
    entry.threatId = 0x52;
    entry.kind = 0;
    entry.status = 2;
    entry.objectName = L"C:\\file.exe";
    control_->Threats()->AddThreat(threats::kCollectionBackup, entry);
  }
  // A record marked so that a replacement shows.
  static void Mark(cInfectedObjectInfo& record, uint64_t id) {
    // The id is the input of the lookup; the other two fields only serve to reveal a write.
    record.m_qwListItemId = id;
    record.m_nObjectStatus = 777;
    record.m_strObjectName = L"marked";
  }
  velda::testbed::Control* control_ = nullptr;
};

TEST_F(LoadQBObjectTest, ReplacesTheRecordByTheThreat) {
  cInfectedObjectInfo record;
  Mark(record, 0x51);
  bool web = false;
  LoadQBObject(&record, &web);
  EXPECT_TRUE(web);
  EXPECT_EQ(0x51u, record.m_qwListItemId);
  EXPECT_EQ(41u, record.m_nObjectStatus);
  EXPECT_EQ(0xABCDEFu, record.m_qwQBObjectId);
  EXPECT_EQ(std::wstring(L"http://example.test/x"), record.m_strObjectName.c_str());
  EXPECT_EQ(std::wstring(L"Web.Threat"), record.m_strDetectName.c_str());

  cInfectedObjectInfo file;
  Mark(file, 0x52);
  // Starts as true so that the false expected below has to be written by the call.
  web = true;
  LoadQBObject(&file, &web);
  EXPECT_FALSE(web);
  EXPECT_EQ(2u, file.m_nObjectStatus);
  EXPECT_EQ(std::wstring(L"C:\\file.exe"), file.m_strObjectName.c_str());
}

// In these cases the flag keeps its value as well, so a caller must set it before the call.
TEST_F(LoadQBObjectTest, LeavesTheRecordWithoutIdOrThreat) {
  struct Case {
    const char* name;
    uint64_t id;
    const char* fail;
  };
  const Case kCases[] = {{"id 0", 0, nullptr}, {"unknown id", 0x99, nullptr}, {"failed lookup", 0x51, "threats.6"}};
  for (const Case& c : kCases) {
    if (c.fail) control_->Fail(c.fail, kForced);
    cInfectedObjectInfo record;
    Mark(record, c.id);
    bool web = true;
    LoadQBObject(&record, &web);
    EXPECT_TRUE(web) << c.name;
    EXPECT_EQ(777u, record.m_nObjectStatus) << c.name;
    EXPECT_EQ(std::wstring(L"marked"), record.m_strObjectName.c_str()) << c.name;
    EXPECT_EQ(c.id, record.m_qwListItemId) << c.name;
    control_->ClearFaults();
  }
  LoadQBObject(nullptr, nullptr);
  // Two lookups are expected, for the unknown id and for the one forced to fail. Id 0 and the null
  // record must return before asking; a third lookup would leave 1 here.
  EXPECT_EQ(0u, control_->CallCount("threats.6") - 2) << "no lookup for id 0 or a null record";
}

// A failing locator is reported by an exception, whereas a failing threats.6 above is passed over
// in silence. In both cases the record keeps its marks.
TEST_F(LoadQBObjectTest, TheLocatorsAndManagersExceptionsPass) {
  control_->Fail("locator.3", kForced);
  cInfectedObjectInfo record;
  Mark(record, 0x51);
  EXPECT_THROW(LoadQBObject(&record, nullptr), threat_api::ThreatException);
  EXPECT_EQ(777u, record.m_nObjectStatus);
}

}  // namespace

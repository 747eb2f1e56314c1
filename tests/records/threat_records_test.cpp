// Fresh threat records, their layout, and the typed holder of the protection
// settings.
#include "common/records/threat_records.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

constexpr uint32_t kExtraSerId = 0xF1A00;  // the product's record the protection settings hold

class ThreatRecordsTest : public RecordsTest {};

TEST_F(ThreatRecordsTest, FreshObjectsStartWithTheirHeaderUnset) {
  // The object is const and default-constructed, so the values checked below come from
  // construction alone.
  const cQBObject object;
  EXPECT_EQ(0xFFFFFFFFu, object.field1);
  EXPECT_EQ(0xFFFFFFFFu, object.field2);
  EXPECT_EQ(0xFFFFFFFFu, object.words3[0]);
  EXPECT_EQ(0xFFFFFFFFu, object.words3[1]);
  EXPECT_EQ(0xFFFFFFFFu, object.field4);
  EXPECT_EQ(2u, object.words8[0]);
  EXPECT_EQ(0u, object.words8[1]);
  EXPECT_EQ(1u, object.m_nObjectStatus);
  EXPECT_EQ(-1, object.field10);
  EXPECT_EQ(1u, object.field28);
  // The two time fields start differently, this one at -1 and m_tmSentTime at 0, so one test for
  // an unset time does not fit both.
  EXPECT_EQ(-1, object.m_tmLastCheckBaseDate);
  EXPECT_EQ(0u, object.m_qwListItemId);
  EXPECT_EQ(0u, object.m_qwQBObjectId);
  EXPECT_EQ(0u, object.m_qwObjectDiscriminator);
  EXPECT_EQ(0u, object.m_qwFileSize);
  EXPECT_EQ(0, object.m_tmSentTime);
  EXPECT_EQ(nullptr, object.held.get());
  // The nested settings are built together with the object and must carry their own defaults, not
  // zeros.
  EXPECT_EQ(4u, object.protectionSettings.words6[0]);
  EXPECT_EQ(15u, object.protectionSettings.words6[1]);
  EXPECT_EQ(65535u, object.protectionSettings.words6[2]);
}

TEST_F(ThreatRecordsTest, FreshProtectionSettingsHoldTheProductDefaults) {
  const cProtectionSettings settings;
  // Comparing vectors also compares lengths, so words5 must have exactly nine elements, with only
  // the last one zero.
  const uint32_t scan[] = {1, 1, 1, 1, 1, 1, 1, 1, 0};
  EXPECT_EQ(std::vector<uint32_t>(std::begin(scan), std::end(scan)),
            std::vector<uint32_t>(std::begin(settings.words5), std::end(settings.words5)));
  EXPECT_EQ(100u, settings.words6[15]);
  EXPECT_EQ(1u, settings.words12[2]);
  EXPECT_EQ(-1, settings.field14);
  EXPECT_EQ(1u, settings.words17[2]);
  EXPECT_EQ(1u, settings.flag);
  EXPECT_EQ(nullptr, settings.field13.get());
  EXPECT_TRUE(settings.field7.empty());
}

// The field text only labels a failure; offset is measured from the compiled types.
struct OffsetCase {
  const char* field;
  size_t offset, expected;
};

TEST_F(ThreatRecordsTest, LevelsAndAlignedBlocksLieWhereTheProductPutsThem) {
  // The size of cTaskHeader marks where the next level begins, because offsetof names members, not
  // base classes. 348 and 652 are multiples of 4 but not of 8, so these offsets hold only while
  // neither the settings nor the holder needs 8-byte alignment.
  const OffsetCase cases[] = {
      {"cObjectInfo level", sizeof(cTaskHeader), 56},
      {"m_qwListItemId", offsetof(cDetectObjectInfo, m_qwListItemId), 160},
      {"words26", offsetof(cDetectObjectInfo, words26), 208},
      {"cInfectedObjectInfo's first field", offsetof(cInfectedObjectInfo, field28), 256},
      {"m_qwQBObjectId", offsetof(cInfectedObjectInfo, m_qwQBObjectId), 288},
      {"protectionSettings", offsetof(cInfectedObjectInfo, protectionSettings), 348},
      {"cQBObject's first field", offsetof(cQBObject, m_qwFileSize), 632},
      {"the holder", offsetof(cQBObject, held), 652},
  };
  for (const OffsetCase& c : cases) EXPECT_EQ(c.expected, c.offset) << c.field;
}

TEST_F(ThreatRecordsTest, TheProtectionHolderTakesOnlyItsProductType) {
  cSerializable* extra = nullptr;
  // The test keeps ownership of this record and destroys it itself at the end, after the holder
  // has been cleared.
  ASSERT_EQ(0, qvr::records::CreateRecord(kExtraSerId, &extra));
  cProtectionSettings settings;
  EXPECT_TRUE(settings.field13.assign(extra));
  ASSERT_NE(nullptr, settings.field13.get());
  EXPECT_EQ(kExtraSerId, settings.field13->GetSerId());
  // Kept to show that a refused assign returns false and leaves the very same record in place.
  cSerializable* held = settings.field13.get();
  const cObjectPathMask unrelated;
  EXPECT_FALSE(settings.field13.assign(&unrelated));
  EXPECT_EQ(held, settings.field13.get());
  // A copy of the settings holds a copy of the record of its own.
  cProtectionSettings copy(settings);
  ASSERT_NE(nullptr, copy.field13.get());
  EXPECT_NE(held, copy.field13.get());
  // Null is an accepted source: it empties the holder and returns true, unlike a record of the
  // wrong type. The cast gives the null a record pointer type.
  EXPECT_TRUE(settings.field13.assign(static_cast<const cSerializable*>(nullptr)));
  EXPECT_EQ(nullptr, settings.field13.get());
  qvr::records::DestroyRecord(extra);
}

TEST_F(ThreatRecordsTest, VectorElementsMoveWithoutThrowing) {
  static_assert(std::is_nothrow_move_constructible_v<cObjectPathMask>);
  static_assert(std::is_nothrow_move_constructible_v<cEnabledStrItem>);
  cProtectionSettings settings;
  settings.field7.push_back()->field1.assign(L"*.tmp");
  // The buffer address is taken before the vector grows. The loop brings it to four elements, so
  // element 0 has to move into a larger block. An unchanged address shows that the string handed
  // over its buffer and did not copy the text.
  const wchar_t* text = settings.field7[0].field1.m_buffer;
  for (int i = 0; i < 3; ++i) settings.field7.push_back();  // grows from 2 to 6
  EXPECT_EQ(text, settings.field7[0].field1.m_buffer);
}

TEST_F(ThreatRecordsTest, HeldAndNestedRecordsCopyIndependentlyAndFreeCompletely) {
  // The inner block ends the life of every record before the second count, so a heap block left
  // behind by a copy, an assignment or a destructor shows up as a difference.
  const size_t before = HeapBlocks();
  {
    cQBObject object;
    object.m_strObjectName.assign(L"c:\\file");
    cObjectPathMask mask;
    mask.field1.assign(L"*.tmp");
    // The mask lives on the stack, so the holder, like the vector in the next step, has to keep a
    // copy and not this pointer.
    ASSERT_TRUE(object.held.assign(&mask));
    object.protectionSettings.field7.push_back(&mask);
    const unsigned char byte = 7;
    object.field32.push_back(&byte);
    cQBObject copy(object);
    ASSERT_NE(nullptr, copy.held.get());
    EXPECT_NE(object.held.get(), copy.held.get());
    // Changing the copy and then reading the original catches text buffers that are still shared,
    // which different record addresses alone would not show. The cast is valid because a
    // cObjectPathMask was assigned above.
    static_cast<cObjectPathMask*>(copy.held.get())->field1.assign(L"changed");
    copy.protectionSettings.field7[0].field1.assign(L"changed");
    EXPECT_EQ(L"*.tmp", Text(static_cast<cObjectPathMask*>(object.held.get())->field1));
    EXPECT_EQ(L"*.tmp", Text(object.protectionSettings.field7[0].field1));
    // Built empty first, so that the next line runs the assignment operator and not the copy
    // constructor.
    cQBObject assigned;
    assigned = copy;
    EXPECT_EQ(L"c:\\file", Text(assigned.m_strObjectName));
    EXPECT_EQ(1u, assigned.field32.size());
  }
  EXPECT_EQ(before, HeapBlocks());
}

}  // namespace
}  // namespace qvr::test

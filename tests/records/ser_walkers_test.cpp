/*
 * Checks the lookups that work from serializable descriptors: the field entry behind a member
 * address, whether one serid is based on another, a field's ordinal, the key member, and the size
 * of a type. Expected entries are compared by pointer with the tables of the test records, so a
 * wrong entry with the right name still fails. Descriptors are found through the framework's
 * registry, so a test that unregisters one puts it back, and the cyclic fixture keeps its own two
 * registered only while its tests run.
 */
#include "common/records/ser_walkers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

constexpr velda::result_t kNotBased = velda::Code(0x8000004Bu);
constexpr velda::result_t kNotFound = velda::Code(0x8000004Cu);
constexpr uint32_t kUnknownSerId = 0x00A9FFFF;

class SerWalkersTest : public RecordsTest {};

// Base entries carry no name, so a failure message tells "(base)" apart from "(none)", the case
// where nothing was found.
const char* NameOf(const cSerFieldDesc* entry) {
  if (entry == nullptr) return "(none)";
  return entry->name != nullptr ? entry->name : "(base)";
}

TEST_F(SerWalkersTest, FindsTheEntryOfAMemberAddress) {
  cTestLevelC c;
  cTestLevelA held;
  ASSERT_TRUE(c.m_held.assign(&held));
  c.m_list.push_back();
  struct AddressCase {
    const void* address;
    const cSerFieldDesc* entry;
  };
  // The expected entry belongs to the level that declares the member, not to the record's own
  // type: m_b of a cTestLevelC is found in B's table. The last address lies 200 bytes in, beyond
  // the 100 bytes the record declares.
  const AddressCase cases[] = {
      {&c, &kTestLevelCFields[0]},                // the record itself: its base entry
      {&c.m_c, &kTestLevelCFields[1]},
      {&c.m_b, &kTestLevelBFields[1]},            // a base level's field
      {&c.m_a, &kTestLevelAFields[0]},            // two levels down
      {&c.m_title, &kTestLevelBFields[3]},
      {&c.m_nested, &kTestLevelCFields[3]},       // the nested record's own entry
      {&c.m_nested.m_name, &kTestLevelAFields[1]},  // inside a nested record
      {&static_cast<cTestLevelA*>(c.m_held.get())->m_a, &kTestLevelAFields[0]},  // behind a pointer
      {&c.m_list[0], nullptr},                    // vector elements are not searched
      {&c.m_name.m_length, nullptr},              // nor simple types
      {reinterpret_cast<const char*>(&c) + 200, nullptr},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // With a null descriptor the search starts from the one registered for the record's own serid.
    const cSerFieldDesc* found = FindFieldEntryByAddress(&c, cases[i].address, nullptr);
    EXPECT_EQ(cases[i].entry, found) << "case " << i << ": " << NameOf(found);
  }
}

TEST_F(SerWalkersTest, EntryByAddressWithAGivenDescriptorOrWithoutOne) {
  cTestOther other;
  // A descriptor that is passed in replaces the record's own: m_x sits where m_a would, so the
  // answer is A's entry although the record is a cTestOther.
  EXPECT_EQ(&kTestLevelAFields[0], FindFieldEntryByAddress(&other, &other.m_x, &kTestLevelADescriptor));
  ASSERT_EQ(0, Framework().Root()->UnregisterSerializableDescriptor(&kTestOtherDescriptor));
  EXPECT_EQ(nullptr, FindFieldEntryByAddress(&other, &other.m_x, nullptr));
  ASSERT_EQ(0, Framework().Root()->RegisterSerializableDescriptor(&kTestOtherDescriptor));
  cTestLevelC c;  // an empty pointer member is skipped
  // One past m_numbers matches no field, so the walk has to get by the unset m_held instead of
  // stopping at an earlier match.
  EXPECT_EQ(nullptr, FindFieldEntryByAddress(&c, &c.m_numbers + 1, nullptr));
}

TEST_F(SerWalkersTest, SerIdBasedOn) {
  struct BasedCase {
    uint32_t a, b;
    velda::result_t result;
  };
  // Success is 1, not 0. C reaches A in two steps, through B, and the relation runs one way only,
  // so B is not based on C.
  const BasedCase cases[] = {
      {cTestLevelC::eSerId, cTestLevelA::eSerId, 1},
      {cTestLevelC::eSerId, cTestLevelB::eSerId, 1},
      {cTestLevelB::eSerId, cTestLevelC::eSerId, kNotBased},
      {cTestLevelA::eSerId, cTestOther::eSerId, kNotBased},  // no base entry
      {kUnknownSerId, cTestLevelA::eSerId, kNotFound},        // the lookup's result
  };
  for (const BasedCase& c : cases) {
    EXPECT_EQ(c.result, IsSerIdBasedOn(c.a, c.b)) << std::hex << c.a << " " << c.b;
  }
  Framework().ClearCalls();
  // Equal ids are answered before any descriptor is looked up, so even an unregistered id is based
  // on itself. The count of lookups, "root.29", is cleared first because the cases above have
  // raised it.
  EXPECT_EQ(1, IsSerIdBasedOn(kUnknownSerId, kUnknownSerId));
  EXPECT_EQ(0u, Calls("root.29"));
}

TEST_F(SerWalkersTest, FieldOrdinalsCountTheFlattenedFields) {
  struct IndexCase {
    uint32_t serid;
    const char* name;
    const cSerFieldDesc* entry;
    bool found;
    uint32_t index;
  };
  // Bases are counted first and base entries take no number: A gives 0 and 1, B gives 2 to 4, C
  // gives 5 to 8. A failed search leaves the number of fields it passed, 2 + 3 + 4 = 9 for C, and
  // 0 when the serid has no descriptor.
  const IndexCase cases[] = {
      {cTestLevelA::eSerId, "a", nullptr, true, 0},
      {cTestLevelA::eSerId, "name", nullptr, true, 1},
      {cTestLevelB::eSerId, "b", nullptr, true, 2},      // after the base's two
      {cTestLevelC::eSerId, "c", nullptr, true, 5},      // after the bases' five
      {cTestLevelC::eSerId, "name", nullptr, true, 1},   // in a base
      {cTestLevelC::eSerId, "nested", nullptr, true, 6},  // "skipped" is not counted
      {cTestLevelC::eSerId, nullptr, &kTestLevelCFields[5], true, 8},  // by identity, no name
      {cTestLevelC::eSerId, "", nullptr, false, 9},       // an empty name is no name
      {cTestLevelC::eSerId, nullptr, nullptr, false, 9},  // every counted field
      {cTestLevelC::eSerId, "missing", nullptr, false, 9},
      {kUnknownSerId, "a", nullptr, false, 0},
  };
  for (const IndexCase& c : cases) {
    uint32_t index = 0;
    EXPECT_EQ(c.found, FindFieldIndex(c.serid, c.name, c.entry, &index)) << (c.name ? c.name : "null");
    EXPECT_EQ(c.index, index) << (c.name ? c.name : "null");
  }
  uint32_t index = 10;  // the index is added to
  EXPECT_TRUE(FindFieldIndex(cTestLevelB::eSerId, "b", nullptr, &index));
  // The ordinal of "b" is 2, so a start of 10 ends at 12; a caller that wants the plain ordinal
  // must start from 0.
  EXPECT_EQ(12u, index);
}

TEST_F(SerWalkersTest, FindsTheKeyMember) {
  cTestLevelC c;
  EXPECT_EQ(&c.m_name, FindKeyField(&c, cTestLevelC::eSerId));  // the base's key, not B's own
  // The serid picks the table where the search starts, whatever the record's real type is.
  EXPECT_EQ(&c.m_name, FindKeyField(&c, cTestLevelA::eSerId));
  cTestOther other;
  EXPECT_EQ(nullptr, FindKeyField(&other, cTestOther::eSerId));
  EXPECT_EQ(nullptr, FindKeyField(&c, kUnknownSerId));
  Framework().ClearCalls();
  EXPECT_EQ(nullptr, FindKeyField(&c, kSerTypeRecString));  // a simple type id
  EXPECT_EQ(0u, Calls("root.29"));
}

// Two descriptors whose base entries name each other, as a damaged or
// hostile product table might: every walker must come back.
constexpr uint32_t kCycleA = 0x00A1F001;
constexpr uint32_t kCycleB = 0x00A1F002;
// The base part takes bytes 0 to 7 and the dword bytes 8 to 11, which gives the 12 in the
// descriptors below.
const cSerFieldDesc kCycleAFields[] = {
    {kCycleB, nullptr, kSerFlagBase, 0, 8, 0, 0, nullptr, 0},
    {kSerTypeDword, "a", 0, 8, 4, 0, 0, nullptr, 0},
    {0, nullptr, kSerFlagEnd, 0, 0, 0, 0, nullptr, 0},
};
const cSerFieldDesc kCycleBFields[] = {
    {kCycleA, nullptr, kSerFlagBase, 0, 8, 0, 0, nullptr, 0},
    {kSerTypeDword, "b", 0, 8, 4, 0, 0, nullptr, 0},
    {0, nullptr, kSerFlagEnd, 0, 0, 0, 0, nullptr, 0},
};
const cSerDescriptor kCycleADescriptor = {kCycleA, 0, 12, kCycleAFields, nullptr};
const cSerDescriptor kCycleBDescriptor = {kCycleB, 0, 12, kCycleBFields, nullptr};

// The extra descriptors are registered after the base set-up and removed before the base
// tear-down, while the framework is there to take the calls.
class CyclicDescriptorsTest : public SerWalkersTest {
 protected:
  void SetUp() override {
    SerWalkersTest::SetUp();
    ASSERT_EQ(0, Framework().Root()->RegisterSerializableDescriptor(&kCycleADescriptor));
    ASSERT_EQ(0, Framework().Root()->RegisterSerializableDescriptor(&kCycleBDescriptor));
  }
  void TearDown() override {
    EXPECT_EQ(0, Framework().Root()->UnregisterSerializableDescriptor(&kCycleADescriptor));
    EXPECT_EQ(0, Framework().Root()->UnregisterSerializableDescriptor(&kCycleBDescriptor));
    SerWalkersTest::TearDown();
  }
};

TEST_F(CyclicDescriptorsTest, BasedOnEndsOnACycleOfBases) {
  EXPECT_EQ(kNotBased, IsSerIdBasedOn(kCycleA, cTestLevelA::eSerId));
  // The cycle does not hide a real base: kCycleB is one step away and is still found.
  EXPECT_EQ(1, IsSerIdBasedOn(kCycleA, kCycleB));
}

TEST_F(CyclicDescriptorsTest, FieldOrdinalsEndOnACycleOfBases) {
  uint32_t index = 0;
  EXPECT_FALSE(FindFieldIndex(kCycleA, "missing", nullptr, &index));
  index = 0;
  EXPECT_TRUE(FindFieldIndex(kCycleA, "b", nullptr, &index));  // the base's own field
  // The walk goes to kCycleB before it counts kCycleA's own fields. Coming back to kCycleA must
  // add nothing: if its "a" were counted there, "b" would get 1.
  EXPECT_EQ(0u, index);
}

TEST_F(CyclicDescriptorsTest, KeySearchEndsOnACycleOfBases) {
  // Neither table flags a key, so the search has to exhaust the cycle before it can answer null.
  uint32_t record[3] = {};
  EXPECT_EQ(nullptr, FindKeyField(record, kCycleA));
}

TEST_F(SerWalkersTest, TypeSizesComeFromTheFramework) {
  struct SizeCase {
    uint32_t type, size;
  };
  // A serid gives the size its descriptor declares. 0xFFFFFFFF is the answer both for
  // kSerTypeBinary and for an id that is not registered, so it can't be taken as a length.
  const SizeCase cases[] = {
      {kSerTypeByte, 1}, {kSerTypeDword, 4}, {kSerTypeQword, 8},  {kSerTypeRecString, 12},
      {kSerTypeString16, 32}, {cTestLevelC::eSerId, 100}, {kSerTypeBinary, 0xFFFFFFFF}, {kUnknownSerId, 0xFFFFFFFF},
  };
  for (const SizeCase& c : cases) EXPECT_EQ(c.size, qvr::records::SimpleTypeSize(c.type)) << std::hex << c.type;
}

}  // namespace
}  // namespace qvr::test

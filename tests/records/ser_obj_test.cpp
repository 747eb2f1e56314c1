/*
 * Checks cSerObj, a holder that owns one record and has it created, copied and destroyed through
 * the framework's root. The counts of those three root operations show when a held record is
 * replaced, kept or released. An untyped holder takes a copy of the source's own type, while a
 * typed one creates a record of its own type and accepts only sources based on it. The cases that
 * matter most are failed copies and a source that lives inside the record being replaced.
 */
#include "common/records/ser_obj.h"

#include <gtest/gtest.h>

#include "common/records/profile_records.h"
#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

constexpr char kCreate[] = "root.30";
constexpr char kDestroy[] = "root.31";
constexpr char kCopy[] = "root.32";

class SerObjTest : public RecordsTest {};

TEST_F(SerObjTest, HoldsAHeapCopyOfARecord) {
  cTestLevelB source;
  source.m_b = 4;
  source.m_name.assign(L"four");
  cSerObj<> holder;
  EXPECT_TRUE(holder.assign(&source));
  ASSERT_NE(nullptr, holder.get());
  // A different address shows that the holder owns a copy, so the local source can go out of scope
  // on its own.
  EXPECT_NE(&source, static_cast<cSerializable*>(holder.get()));
  EXPECT_EQ(cTestLevelB::eSerId, holder->GetSerId());
  EXPECT_EQ(4u, static_cast<cTestLevelB*>(holder.get())->m_b);
  EXPECT_EQ(L"four", Text(static_cast<cTestLevelB*>(holder.get())->m_name));
  EXPECT_EQ(1u, Calls(kCopy));
}

TEST_F(SerObjTest, ARecordOfTheSameSerIdIsReplacedByItsCopy) {
  cTestLevelA first, second;
  first.m_a = 1;
  second.m_a = 2;
  cSerObj<> holder;
  ASSERT_TRUE(holder.assign(&first));
  // The first assign made a copy too, so the counts restart to cover the replacement alone.
  Framework().ClearCalls();
  EXPECT_TRUE(holder.assign(&second));
  EXPECT_EQ(2u, static_cast<cTestLevelA*>(holder.get())->m_a);
  EXPECT_EQ(1u, Calls(kCopy));
  // The record held before goes once the copy exists.
  EXPECT_EQ(1u, Calls(kDestroy));
}

TEST_F(SerObjTest, ARecordOfAnotherSerIdIsReleased) {
  cTestLevelA a;
  cTestOther other;
  other.m_x = 9;
  cSerObj<> holder;
  ASSERT_TRUE(holder.assign(&a));
  EXPECT_TRUE(holder.assign(&other));
  // Exactly one record is destroyed, the one held before. The source belongs to the test and is
  // not released by the holder.
  EXPECT_EQ(1u, Calls(kDestroy));
  EXPECT_EQ(cTestOther::eSerId, holder->GetSerId());
  EXPECT_EQ(9u, static_cast<cTestOther*>(holder.get())->m_x);
}

// A copy the framework refuses: a held record of another type has made way
// for it, one of the same type is kept as it was.
TEST_F(SerObjTest, AFailedCopyEmptiesTheHolderOnlyForAnotherType) {
  for (const bool sameType : {false, true}) {
    SCOPED_TRACE(sameType ? "a source of the held record's type" : "a source of another type");
    cTestLevelA held;
    held.m_a = 1;
    cTestLevelA same;
    cTestOther other;
    cSerObj<> holder;
    ASSERT_TRUE(holder.assign(&held));
    // The address is kept to tell a record left in place from an equal one put in its stead.
    const cSerializable* before = holder.get();
    Framework().Fail(kCopy, velda::Code(0x80000041u));
    // The cast gives both branches a common base pointer type, to which the other one converts.
    EXPECT_FALSE(holder.assign(sameType ? static_cast<cSerializable*>(&same) : &other));
    Framework().ClearFaults();
    if (sameType) {
      EXPECT_EQ(before, holder.get());
      EXPECT_EQ(1u, static_cast<cTestLevelA*>(holder.get())->m_a);
    } else {
      EXPECT_EQ(nullptr, holder.get());
    }
  }
}

// A holder given a record that the record it holds owns: the settings record
// of a held configuration, itself of another type or of the same type.
TEST_F(SerObjTest, AHolderGivenItsOwnNestedRecordHoldsACopyOfIt) {
  for (const bool sameType : {false, true}) {
    SCOPED_TRACE(sameType ? "a nested record of the held record's type" : "a nested record of another type");
    cCfg configuration;
    configuration.field6 = 5;
    cTestLevelA settings;
    settings.m_a = 8;
    settings.m_name.assign(L"nested");
    cCfg inner;
    inner.field6 = 9;
    // Each assign copies, so three levels arise in the same-type case: the configuration holds a
    // copy of inner, which holds a copy of settings.
    ASSERT_TRUE(inner.settings.assign(&settings));
    if (sameType) {
      ASSERT_TRUE(configuration.settings.assign(&inner));
    } else {
      ASSERT_TRUE(configuration.settings.assign(&settings));
    }
    cSerObj<> holder;
    ASSERT_TRUE(holder.assign(&configuration));
    // This record belongs to the one the holder is about to give up. Destroying the held record
    // destroys the nested one as well, so the copy has to be made first.
    cSerializable* nested = static_cast<cCfg*>(holder.get())->settings.get();
    ASSERT_NE(nullptr, nested);

    EXPECT_TRUE(holder.assign(nested));
    ASSERT_NE(nullptr, holder.get());
    if (sameType) {
      ASSERT_EQ(cCfg::eSerId, holder->GetSerId());
      const cCfg& taken = *static_cast<cCfg*>(holder.get());
      // 9 comes from inner, where the outer configuration had 5, so the holder really took the
      // nested record.
      EXPECT_EQ(9u, taken.field6);
      ASSERT_NE(nullptr, taken.settings.get());
      // The nested record's own settings must have been copied too. They would otherwise have gone
      // with the old outer record.
      EXPECT_EQ(8u, static_cast<cTestLevelA*>(taken.settings.get())->m_a);
    } else {
      ASSERT_EQ(cTestLevelA::eSerId, holder->GetSerId());
      EXPECT_EQ(8u, static_cast<cTestLevelA*>(holder.get())->m_a);
      EXPECT_EQ(L"nested", Text(static_cast<cTestLevelA*>(holder.get())->m_name));
    }
  }
}

TEST_F(SerObjTest, AnEmptySourceHolderEmptiesTheHolder) {
  cTestLevelA a;
  cSerObj<> holder, empty;
  ASSERT_TRUE(holder.assign(&a));
  // Taking over emptiness counts as success, so true does not mean that a record is held
  // afterwards.
  EXPECT_TRUE(holder.assign(empty));
  EXPECT_EQ(nullptr, holder.get());
  EXPECT_EQ(1u, Calls(kDestroy));
}

TEST_F(SerObjTest, HolderCopiesCopyTheRecord) {
  cTestLevelA a;
  a.m_a = 3;
  cSerObj<> holder;
  ASSERT_TRUE(holder.assign(&a));
  cSerObj<> copy(holder);
  ASSERT_NE(nullptr, copy.get());
  // Two holders sharing one record would both destroy it.
  EXPECT_NE(holder.get(), copy.get());
  EXPECT_EQ(3u, static_cast<cTestLevelA*>(copy.get())->m_a);
}

TEST_F(SerObjTest, ClearDestroysThroughTheRoot) {
  cTestLevelC c;
  c.m_name.assign(L"with a block");
  cSerObj<> holder;
  ASSERT_TRUE(holder.assign(&c));
  holder.Clear();
  EXPECT_EQ(nullptr, holder.get());
  EXPECT_EQ(1u, Calls(kDestroy));
  // The held copy's record and its name block are both gone, so destroying through the root also
  // ran the record's own cleanup.
  EXPECT_EQ(1u, HeapBlocks());  // the source's own name only
}

TEST_F(SerObjTest, TypedHolderTakesOnlySourcesBasedOnItsSerId) {
  cTestLevelC c;
  c.m_b = 5;
  c.m_c = 6;
  cSerObj<cTestLevelB> holder;
  EXPECT_TRUE(holder.assign(&c));
  ASSERT_NE(nullptr, holder.get());
  // The source is a cTestLevelC, but the holder makes a cTestLevelB and fills it from the source.
  // m_b arrives as 5, while m_c has no place in the new record.
  EXPECT_EQ(cTestLevelB::eSerId, holder->GetSerId());  // a record of the holder's serid
  EXPECT_EQ(5u, holder->m_b);
  EXPECT_EQ(1u, Calls(kCreate));

  cTestOther other;
  cTestLevelA a;
  cTestLevelB* held = holder.get();
  EXPECT_FALSE(holder.assign(&other));
  EXPECT_FALSE(holder.assign(&a));  // a base of the serid is not based on it
  // A source of the wrong type is turned away before anything is released, so the held record
  // keeps its address and value.
  EXPECT_EQ(held, holder.get());
  EXPECT_EQ(5u, holder->m_b);

  cSerObj<cTestLevelB> empty;
  EXPECT_TRUE(holder.assign(empty));
  EXPECT_EQ(nullptr, holder.get());
}

TEST_F(SerObjTest, TypedHolderThatCannotCreateGivesFalse) {
  cTestLevelB b;
  cSerObj<cTestLevelB> holder;
  // A typed holder gets its record from the create operation, so this is the one to fail here,
  // where the untyped tests fail the copy.
  Framework().Fail(kCreate, velda::Code(0x80000041u));
  EXPECT_FALSE(holder.assign(&b));
  EXPECT_EQ(nullptr, holder.get());
}

TEST_F(SerObjTest, HoldersMoveInVectorsAsPointers) {
  cVector<cSerObj<>> holders;
  cTestLevelA a;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(holders.push_back()->assign(&a));
  const cSerializable* first = holders[0].get();
  ASSERT_EQ(0, holders.reserve(20));
  // Growing the array moves the holders, not their records: the address stays the same and nothing
  // is destroyed. Pointers to records therefore survive growth, while pointers to holders do not.
  EXPECT_EQ(first, holders[0].get());
  EXPECT_EQ(0u, Calls(kDestroy));
  holders.clear();
  // Clearing the vector runs each holder's destructor, one destroy for each of the three records.
  EXPECT_EQ(3u, Calls(kDestroy));
}

// --- Recreate ---

struct RecreateCase {
  const char* label;
  uint32_t serid;
  velda::result_t fault;  // of the framework's create; 0: none
  velda::result_t expected;
  uint32_t heldSerId;  // 0: the holder ends empty
};

// Only the first row leaves a record. In the others the old one is already gone when creation
// fails, so a failed Recreate leaves the holder empty instead of restoring it.
const RecreateCase kRecreateCases[] = {
    {"a serid", cTestLevelB::eSerId, 0, 0, cTestLevelB::eSerId},
    {"no serid", 0xFFFFFFFF, 0, velda::Code(0x80000040u), 0},
    {"a serid the framework does not know", 0x12345678, 0, velda::Code(0x8000004Cu), 0},
    {"a failing create", cTestLevelB::eSerId, velda::Code(0x80000041u), velda::Code(0x80000041u), 0},
};

TEST_F(SerObjTest, RecreateDestroysTheHeldRecordAndCreatesOneOfTheSerId) {
  for (const RecreateCase& c : kRecreateCases) {
    SCOPED_TRACE(c.label);
    cTestLevelA held;
    cSerObj<> holder;
    ASSERT_TRUE(holder.assign(&held));
    Framework().ClearCalls();
    // Armed after the holder is filled, so the fault meets only the create made by Recreate.
    if (c.fault != 0) Framework().Fail(kCreate, c.fault);
    EXPECT_EQ(c.expected, holder.Recreate(c.serid));
    EXPECT_EQ(1u, Calls(kDestroy));
    if (c.heldSerId == 0) {
      EXPECT_EQ(nullptr, holder.get());
    } else {
      ASSERT_NE(nullptr, holder.get());
      EXPECT_EQ(c.heldSerId, holder->GetSerId());
    }
    // Cleared for each row, so a fault cannot carry over into the next row's setup.
    Framework().ClearFaults();
  }
}

TEST_F(SerObjTest, ATypedHolderRecreatesOnlyRecordsBasedOnItsType) {
  cSerObj<cTestLevelA> holder;
  EXPECT_EQ(0, holder.Recreate(cTestLevelB::eSerId));
  ASSERT_NE(nullptr, holder.get());
  // Recreate keeps the requested type, cTestLevelB, in a holder of cTestLevelA, whereas assign
  // makes a record of the holder's own type.
  EXPECT_EQ(cTestLevelB::eSerId, holder->GetSerId());
  EXPECT_EQ(velda::Code(0x80000046u), holder.Recreate(cTaskSchedule::eSerId));
  // A serid not based on the holder's type is refused, yet the record held before is gone. This
  // differs from assign, which leaves it in place when it refuses a source.
  EXPECT_EQ(nullptr, holder.get());
}

}  // namespace
}  // namespace qvr::test

#include "common/records/ser_obj.h"

#include <gtest/gtest.h>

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
  EXPECT_NE(&source, static_cast<cSerializable*>(holder.get()));
  EXPECT_EQ(cTestLevelB::eSerId, holder->GetSerId());
  EXPECT_EQ(4u, static_cast<cTestLevelB*>(holder.get())->m_b);
  EXPECT_EQ(L"four", Text(static_cast<cTestLevelB*>(holder.get())->m_name));
  EXPECT_EQ(1u, Calls(kCopy));
}

TEST_F(SerObjTest, ARecordOfTheSameSerIdIsAssignedInPlace) {
  cTestLevelA first, second;
  first.m_a = 1;
  second.m_a = 2;
  cSerObj<> holder;
  ASSERT_TRUE(holder.assign(&first));
  cSerializable* held = holder.get();
  EXPECT_TRUE(holder.assign(&second));
  EXPECT_EQ(held, holder.get());
  EXPECT_EQ(2u, static_cast<cTestLevelA*>(holder.get())->m_a);
  EXPECT_EQ(0u, Calls(kDestroy));
}

TEST_F(SerObjTest, ARecordOfAnotherSerIdIsReleasedFirst) {
  cTestLevelA a;
  cTestOther other;
  other.m_x = 9;
  cSerObj<> holder;
  ASSERT_TRUE(holder.assign(&a));
  EXPECT_TRUE(holder.assign(&other));
  EXPECT_EQ(1u, Calls(kDestroy));
  EXPECT_EQ(cTestOther::eSerId, holder->GetSerId());
  EXPECT_EQ(9u, static_cast<cTestOther*>(holder.get())->m_x);
}

TEST_F(SerObjTest, AFailedCopyLeavesTheHolderEmptyWhenItWasEmptied) {
  cTestLevelA a;
  cTestOther other;
  cSerObj<> holder;
  ASSERT_TRUE(holder.assign(&a));
  Framework().Fail(kCopy, velda::Code(0x80000041u));
  EXPECT_FALSE(holder.assign(&other));
  EXPECT_EQ(nullptr, holder.get());
}

TEST_F(SerObjTest, AnEmptySourceHolderEmptiesTheHolder) {
  cTestLevelA a;
  cSerObj<> holder, empty;
  ASSERT_TRUE(holder.assign(&a));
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
  EXPECT_EQ(1u, HeapBlocks());  // the source's own name only
}

TEST_F(SerObjTest, TypedHolderTakesOnlySourcesBasedOnItsSerId) {
  cTestLevelC c;
  c.m_b = 5;
  c.m_c = 6;
  cSerObj<cTestLevelB> holder;
  EXPECT_TRUE(holder.assign(&c));
  ASSERT_NE(nullptr, holder.get());
  EXPECT_EQ(cTestLevelB::eSerId, holder->GetSerId());  // a record of the holder's serid
  EXPECT_EQ(5u, holder->m_b);
  EXPECT_EQ(1u, Calls(kCreate));

  cTestOther other;
  cTestLevelA a;
  cTestLevelB* held = holder.get();
  EXPECT_FALSE(holder.assign(&other));
  EXPECT_FALSE(holder.assign(&a));  // a base of the serid is not based on it
  EXPECT_EQ(held, holder.get());
  EXPECT_EQ(5u, holder->m_b);

  cSerObj<cTestLevelB> empty;
  EXPECT_TRUE(holder.assign(empty));
  EXPECT_EQ(nullptr, holder.get());
}

TEST_F(SerObjTest, TypedHolderThatCannotCreateGivesFalse) {
  cTestLevelB b;
  cSerObj<cTestLevelB> holder;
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
  EXPECT_EQ(first, holders[0].get());
  EXPECT_EQ(0u, Calls(kDestroy));
  holders.clear();
  EXPECT_EQ(3u, Calls(kDestroy));
}

}  // namespace
}  // namespace qvr::test

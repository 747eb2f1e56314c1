/*
 * Checks the vector's memory layout, its growth arithmetic, where its storage comes from and what
 * survives a failure. A counting allocator shows how many blocks were taken and are still out, and
 * it can be told to refuse. Tests that check for leaks put the vectors in an inner scope and look
 * at the balance after it. Elements range from plain integers to strings, nested vectors, counted
 * pointers and a type whose copy throws, since each stresses a different part of copying and
 * moving.
 */
#include "ruk/vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "ruk/basic_string.h"
#include "tests/ruk/ruk_fakes.h"

namespace ruk {
namespace {

using test::CountingAllocator;
using test::MakeObject;

class VectorTest : public test::RukTest {};

// Reads the object as raw pointers: begin, end and end of capacity, in that order. Three pointers
// within 16 bytes imply 4-byte pointers, so the test describes a 32-bit build.
TEST_F(VectorTest, LayoutIsTheProductsContract) {
  vector_t<std::uint64_t> v;
  v.push_back(7);
  auto fields = reinterpret_cast<std::uint64_t* const*>(&v);
  EXPECT_EQ(16u, sizeof(v));
  EXPECT_EQ(v.begin(), fields[0]);
  EXPECT_EQ(v.end(), fields[1]);
  EXPECT_EQ(v.begin() + v.capacity(), fields[2]);
}

TEST_F(VectorTest, StorageComesFromTheAllocatorAndGoesBack) {
  auto allocator = MakeObject<CountingAllocator>();
  {
    vector_t<std::uint64_t> v(allocator.get());
    v.append(3, 9);
    EXPECT_EQ(1, allocator->allocs());
    EXPECT_EQ(3u, v.size());
    EXPECT_EQ(9u, v[2]);
  }
  EXPECT_EQ(0, allocator->outstanding());
}

TEST_F(VectorTest, WithoutAllocatorUsesTheProcessHeap) {
  vector_t<std::uint8_t> v;
  v.append(100, 0xAB);
  vector_t<std::uint8_t> copy(v);
  EXPECT_EQ(100u, copy.size());
  EXPECT_EQ(0xAB, copy.back());
  EXPECT_EQ(nullptr, copy.get_allocator());
}

// Two allocations: one block for the original and one for the copy, both from the same allocator.
TEST_F(VectorTest, CopySharesTheAllocator) {
  auto allocator = MakeObject<CountingAllocator>();
  vector_t<std::uint8_t> v(allocator.get());
  v.push_back(1);
  vector_t<std::uint8_t> copy(v);
  EXPECT_EQ(allocator.get(), copy.get_allocator());
  EXPECT_EQ(2, allocator->allocs());
}

// A push onto 3 full elements doubles to 6. Appending 10 to the 4 elements then needs 14, more
// than doubling would give, so the capacity becomes exactly 14.
TEST_F(VectorTest, GrowthRules) {
  vector_t<int> v;
  v.reserve(3);
  EXPECT_EQ(3u, v.capacity());
  v.append(3, 1);
  v.push_back(2);  // full: twice the size
  EXPECT_EQ(6u, v.capacity());
  v.append(10, 3);  // full enough: size + k
  EXPECT_EQ(14u, v.capacity());
  v.reserve(2);  // never shrinks
  EXPECT_EQ(14u, v.capacity());
}

// With 4-byte pointers, 0x40000000 elements take 2^32 bytes, which wraps to 0 in 32 bits. The
// limit therefore has to be checked on the element count, before any size is computed.
TEST_F(VectorTest, ReservePastTheLimitThrows) {
  vector_t<void*> v;
  try {
    v.reserve(0x40000000u);
    FAIL() << "no throw";
  } catch (const std::length_error& e) {
    EXPECT_STREQ("vector::reserve", e.what());
  }
}

TEST_F(VectorTest, AtOutOfRangeThrows) {
  vector_t<int> v;
  v.push_back(5);
  EXPECT_EQ(5, v.at(0));
  try {
    v.at(1);
    FAIL() << "no throw";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ("ruk::vector_t::at()", e.what());
  }
}

// The second push needs a larger block, and that request is refused. The old block must stay
// untouched until the new one is in hand, or the first element would be lost.
TEST_F(VectorTest, FailedAllocationThrowsAndKeepsTheElements) {
  auto allocator = MakeObject<CountingAllocator>();
  vector_t<int> v(allocator.get());
  v.push_back(1);
  allocator->FailFrom(1);
  try {
    v.push_back(2);
    FAIL() << "no throw";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ("bad allocation", e.what());
  }
  ASSERT_EQ(1u, v.size());
  EXPECT_EQ(1, v[0]);
}

// An element whose copy throws once a shared budget of copies is spent.
struct CopyBudget {
  int left = 0;
  int live = 0;
};
// The copy constructor throws before it counts itself in `live`; the destructor of an object whose
// constructor threw does not run, so the count stays balanced. A move spends no budget but does
// count, because the moved-from object is destroyed too. With `left` at 2, the copies see 2, 1 and
// 0, and the third throws.
class Fragile {
 public:
  Fragile(CopyBudget& budget, int value) : m_budget(&budget), m_value(value) { ++budget.live; }
  Fragile(const Fragile& other) : m_budget(other.m_budget), m_value(other.m_value) {
    if (m_budget->left-- <= 0) throw std::runtime_error("copy refused");
    ++m_budget->live;
  }
  Fragile(Fragile&& other) noexcept : m_budget(other.m_budget), m_value(other.m_value) { ++m_budget->live; }
  ~Fragile() { --m_budget->live; }
  int value() const { return m_value; }

 private:
  CopyBudget* m_budget;
  int m_value;
};

TEST_F(VectorTest, ACopyThatFailsPartwayLeavesNothingBehind) {
  auto allocator = MakeObject<CountingAllocator>();
  CopyBudget budget;
  {
    vector_t<Fragile> source(allocator.get());
    // `left` is still 0 here, so growth during these calls must move the elements; a single copy
    // would throw.
    for (int i = 0; i < 3; ++i) source.emplace_back(budget, i);
    ASSERT_EQ(3, budget.live);
    ASSERT_EQ(1, allocator->outstanding());
    budget.left = 2;  // the third element's copy throws
    const int allocs = allocator->allocs();
    try {
      vector_t<Fragile> copy(source);
      FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ("copy refused", e.what());
    }
    EXPECT_EQ(3, budget.live);               // the two copies made were destroyed
    EXPECT_EQ(1, allocator->outstanding());  // and their block went back
    // The failed copy took one block for its elements, which the check above shows was returned.
    EXPECT_EQ(allocs + 1, allocator->allocs());
    // A copy that can allocate nothing leaves nothing either.
    allocator->FailFrom(1);
    EXPECT_THROW(vector_t<Fragile>{source}, std::bad_alloc);
    EXPECT_EQ(1, allocator->outstanding());
    // The failed copy left the budget at -1, so it is refilled for the three copies that follow.
    budget.left = 3;
    allocator->FailFrom(1000);
    vector_t<Fragile> copy(source);
    ASSERT_EQ(3u, copy.size());
    EXPECT_EQ(2, copy[2].value());
    EXPECT_EQ(allocator.get(), copy.get_allocator());
  }
  EXPECT_EQ(0, budget.live);
  EXPECT_EQ(0, allocator->outstanding());
}

TEST_F(VectorTest, InsertKeepsOrderWithAndWithoutGrowth) {
  vector_t<int> v;
  v.push_back(1);
  v.push_back(3);  // capacity 2, full
  v.insert(v.begin() + 1, 2);
  v.reserve(10);
  v.insert(v.begin(), 0);
  v.insert(v.end(), 4);
  ASSERT_EQ(5u, v.size());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(i, v[i]);
}

// Erasing the first element leaves 1 to 5. The range [1, 3) then covers the values 2 and 3,
// leaving 1, 4, 5.
TEST_F(VectorTest, EraseOneAndARange) {
  vector_t<int> v;
  for (int i = 0; i < 6; ++i) v.push_back(i);
  v.erase(v.begin());
  v.erase(v.begin() + 1, v.begin() + 3);
  ASSERT_EQ(3u, v.size());
  EXPECT_EQ(1, v[0]);
  EXPECT_EQ(4, v[1]);
  EXPECT_EQ(5, v[2]);
}

// The argument refers to an element in the block that growth replaces. It has to be copied before
// the old block is released, or the new element would be built from freed memory.
TEST_F(VectorTest, PushBackOfItsOwnElementAcrossGrowth) {
  vector_t<string16_t> v;
  v.push_back(string16_t(L"a string on the heap"));
  v.push_back(v[0]);
  v.push_back(v[1]);
  ASSERT_EQ(3u, v.size());
  EXPECT_STREQ(L"a string on the heap", v[2].c_str());
}

// The vector itself has no allocator here, so the count covers the string buffers alone: one per
// string, with none added by growth. Erasing shifts the later strings down and must free exactly
// one buffer.
TEST_F(VectorTest, StringsAreMovedAndDestroyed) {
  auto allocator = MakeObject<CountingAllocator>();
  {
    vector_t<string16_t> v;
    for (int i = 0; i < 5; ++i) v.push_back(string16_t(L"a string on the heap", allocator.get()));
    EXPECT_EQ(5, allocator->outstanding());
    v.erase(v.begin() + 2);
    EXPECT_EQ(4, allocator->outstanding());
  }
  EXPECT_EQ(0, allocator->outstanding());
}

struct KeyData {
  std::uint32_t format;
  vector_t<std::uint8_t> data;
};

// Seven blocks are out: one for `key`, three for the elements of `keys` and three for those of
// `copy`. The outer vectors use no allocator and do not count.
TEST_F(VectorTest, ElementsWithVectorsCopyDeeply) {
  auto allocator = MakeObject<CountingAllocator>();
  {
    vector_t<KeyData> keys;
    KeyData key{7, vector_t<std::uint8_t>(allocator.get())};
    key.data.append(4, 0x5A);
    keys.append(3, key);
    vector_t<KeyData> copy(keys);
    ASSERT_EQ(3u, copy.size());
    EXPECT_EQ(7u, copy[2].format);
    EXPECT_EQ(allocator.get(), copy[2].data.get_allocator());
    EXPECT_NE(keys[2].data.data(), copy[2].data.data());
    EXPECT_EQ(0x5A, copy[2].data.at(3));
    EXPECT_EQ(7, allocator->outstanding());
  }
  EXPECT_EQ(0, allocator->outstanding());
}

// AddRef returns the new count, so each probe adds one and the Release after it takes that back.
// The second vector brings four more references: 1 + 4 + 4 and the probe make 10. After both
// vectors are gone, ours and the probe remain.
TEST_F(VectorTest, ObjectPointersHoldOneReferenceEach) {
  auto allocator = MakeObject<CountingAllocator>();
  IAllocator* raw = allocator.get();
  {
    vector_t<objptr_t<IAllocator>> v;
    v.push_back(objptr_t<IAllocator>(raw));
    v.push_back(objptr_t<IAllocator>(raw));
    v.append(2, objptr_t<IAllocator>(raw));
    EXPECT_EQ(6, raw->AddRef());  // ours, four elements, this one
    raw->Release();
    vector_t<objptr_t<IAllocator>> copy;
    copy.append(v.begin(), v.end());
    EXPECT_EQ(10, raw->AddRef());
    raw->Release();
    v.erase(v.begin());
  }
  EXPECT_EQ(2, raw->AddRef());
  raw->Release();
}

}  // namespace
}  // namespace ruk

/*
 * Checks how cVector grows, copies and releases its elements, mostly with strings because each one
 * owns a heap block that can be lost or freed twice. Growing allocates a new array, moves the
 * elements over and frees the old one, so element pointers do not outlive it. Faults are armed
 * after the vectors are filled, since filling needs the same heap. Block counts and the raw fields
 * then show whether a failed step left everything in place.
 */
#include "common/records/rec_vector.h"

#include <gtest/gtest.h>

#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

constexpr velda::result_t kNoStorage = velda::Code(0x80000041u);
constexpr velda::result_t kHeapFault = velda::Code(0x80000045u);
// Arrays grow through this operation and string texts through kRealloc, so a test can fail one and
// leave the other working.
constexpr char kAlloc[] = "sys.52";
constexpr char kRealloc[] = "sys.53";

class RecVectorTest : public RecordsTest {};

// Returns void because the fatal assertion inside needs it. A failure there leaves only this
// helper, not the test that called it.
void Fill(cVector<cRecString>& v, std::initializer_list<const wchar_t*> texts) {
  for (const wchar_t* text : texts) {
    cRecString* element = v.push_back();
    ASSERT_NE(nullptr, element);
    // The pointer is used at once: the next push may move the elements to a new array.
    element->assign(text);
  }
}

std::vector<std::wstring> Texts(const cVector<cRecString>& v) {
  std::vector<std::wstring> texts;
  for (const cRecString& s : v) texts.push_back(Text(s));
  return texts;
}

TEST_F(RecVectorTest, PushIntoAFullVectorGrowsToTwiceTheCountPlusTwo) {
  cVector<unsigned int> v;
  // The growth counts from the elements present: 0 gives 2, then 2 * 2 + 2 = 6, then 6 * 2 + 2 =
  // 14. Pushes in between use the spare room.
  const uint32_t expected[] = {2, 2, 6, 6, 6, 6, 14};  // capacity after each push
  for (uint32_t i = 0; i < 7; ++i) {
    ASSERT_NE(nullptr, v.push_back(&i));
    EXPECT_EQ(expected[i], v.capacity()) << i;
  }
  cVector<unsigned int> four;
  ASSERT_EQ(0, four.reserve(4));
  for (unsigned int i = 0; i < 4; ++i) four.push_back(&i);
  ASSERT_EQ(4u, four.capacity());
  // A push without a source adds a zeroed number. The vector was full at 4, so the capacity
  // becomes 4 * 2 + 2 = 10.
  four.push_back();
  EXPECT_EQ(10u, four.capacity());
  EXPECT_EQ(5u, four.size());
  EXPECT_EQ(0u, four[4]);
  EXPECT_EQ(3u, four[3]);
}

TEST_F(RecVectorTest, ReserveAllocatesExactlyAndKeepsTheUsedSize) {
  cVector<cRecString> v;
  Fill(v, {L"a", L"b"});
  const uint32_t used = v.m_used;
  ASSERT_EQ(0, v.reserve(9));
  // m_allocated counts bytes, not elements. reserve adds no spare room, unlike a push into a full
  // vector.
  EXPECT_EQ(9 * sizeof(cRecString), v.m_allocated);
  EXPECT_EQ(used, v.m_used);
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), Texts(v));
  Framework().ClearCalls();
  EXPECT_EQ(0, v.reserve(3));
  EXPECT_EQ(0u, Calls(kAlloc));
}

TEST_F(RecVectorTest, GrowthMovesStringsWithoutLosingThem) {
  cVector<cRecString> v;
  Fill(v, {L"one", L"two", L"three", L"four", L"five"});
  EXPECT_EQ((std::vector<std::wstring>{L"one", L"two", L"three", L"four", L"five"}), Texts(v));
  // Five strings and one array.
  EXPECT_EQ(6u, HeapBlocks());
}

TEST_F(RecVectorTest, PushingACopyOfAnOwnElementIntoAFullVector) {
  // The growth moves and frees the element being copied.
  for (uint32_t index : {0u, 1u}) {
    cVector<cRecString> v;
    Fill(v, {L"first", L"second"});
    // The case depends on a full vector: with room left the push would not move the source
    // element.
    ASSERT_EQ(v.capacity(), v.size());
    cRecString* pushed = v.push_back(&v[index]);
    ASSERT_NE(nullptr, pushed) << index;
    EXPECT_EQ(6u, v.capacity());
    EXPECT_EQ((std::vector<std::wstring>{L"first", L"second", index == 0 ? L"first" : L"second"}), Texts(v));
    // The pushed string needs a buffer of its own. A shared one would be freed by both elements.
    EXPECT_NE(v[index].m_buffer, pushed->m_buffer);
  }
}

TEST_F(RecVectorTest, AFullVectorThatCannotGrowLeavesAnOwnElementAlone) {
  cVector<cRecString> v;
  Fill(v, {L"first", L"second"});
  Framework().Fail(kAlloc, kHeapFault, 0, -1);
  // The new array must be obtained before the source element is touched, or a failed push would
  // leave "second" emptied.
  EXPECT_EQ(nullptr, v.push_back(&v[1]));
  Framework().ClearFaults();
  EXPECT_EQ((std::vector<std::wstring>{L"first", L"second"}), Texts(v));
}

TEST_F(RecVectorTest, FailedGrowthLeavesTheVectorAsItWas) {
  cVector<cRecString> v;
  Fill(v, {L"a", L"b"});
  const auto* data = v.m_data;
  const uint32_t used = v.m_used, allocated = v.m_allocated;
  Framework().Fail(kAlloc, kHeapFault, 0, -1);
  EXPECT_EQ(kHeapFault, v.reserve(20));
  // push_back has no result code, so null is its only sign of failure, while reserve passes on the
  // heap's code.
  EXPECT_EQ(nullptr, v.push_back());
  cVector<cRecString> bigger;
  Framework().ClearFaults();
  Fill(bigger, {L"1", L"2", L"3"});
  // Armed again only after the larger source is filled. Its three elements do not fit in the
  // capacity of 2, so assign has to ask for an array.
  Framework().Fail(kAlloc, kHeapFault, 0, -1);
  EXPECT_EQ(kHeapFault, v.assign(bigger));
  EXPECT_EQ(data, v.m_data);
  EXPECT_EQ(used, v.m_used);
  EXPECT_EQ(allocated, v.m_allocated);
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), Texts(v));
}

TEST_F(RecVectorTest, HugeGrowthFailsWithNoStorage) {
  cVector<cRecString> v;
  Framework().ClearCalls();
  // 0x15555556 * 12 is 0x100000008, which would wrap to a block of 8 bytes. The zero call count
  // below shows that the size is refused before the heap is asked.
  EXPECT_EQ(kNoStorage, v.reserve(0x15555556));  // times 12 does not fit in 32 bits
  EXPECT_EQ(kNoStorage, v.reserve(0xFFFFFFFF));
  EXPECT_EQ(0u, Calls(kAlloc));
  EXPECT_EQ(nullptr, v.m_data);
  EXPECT_EQ(0u, v.m_allocated);
}

TEST_F(RecVectorTest, AssignmentOfFewerStringsFreesTheSurplus) {
  cVector<cRecString> three, five;
  Fill(three, {L"x", L"", L"z"});
  Fill(five, {L"1", L"2", L"3", L"4", L"5"});
  const size_t before = HeapBlocks();
  EXPECT_EQ(0, five.assign(three));
  EXPECT_EQ((std::vector<std::wstring>{L"x", L"", L"z"}), Texts(five));
  EXPECT_EQ(3u, five.size());
  // Only the surplus elements release their texts. Freeing the emptied element's buffer as well
  // would make the difference 3.
  EXPECT_EQ(before - 2, HeapBlocks());  // the buffers of "4" and "5"
  EXPECT_EQ(0u, five[1].length());      // emptied, its buffer kept
}

TEST_F(RecVectorTest, AssignmentOfMoreStringsConstructsCopies) {
  cVector<cRecString> two, four;
  Fill(two, {L"a", L"b"});
  Fill(four, {L"1", L"2", L"3", L"4"});
  EXPECT_EQ(0, two.assign(four));
  EXPECT_EQ((std::vector<std::wstring>{L"1", L"2", L"3", L"4"}), Texts(two));
  EXPECT_NE(two[3].m_buffer, four[3].m_buffer);
  // Assigning a vector to itself must not release the elements it is about to read.
  EXPECT_EQ(0, two.assign(two));
  EXPECT_EQ(4u, two.size());
}

TEST_F(RecVectorTest, AnElementThatCannotGrowIsReportedAfterTheOthers) {
  cVector<cRecString> source, target;
  Fill(source, {L"first", L"second", L"third"});
  Fill(target, {L"1"});
  // The first text's growth succeeds, the second's fails, the third (a new
  // element) succeeds again.
  Framework().Fail(kRealloc, kHeapFault, 1, 1);
  EXPECT_EQ(kNoStorage, target.assign(source));
  // The failure is remembered while the loop goes on, so the target still reaches the full size
  // and later elements arrive.
  ASSERT_EQ(3u, target.size());
  EXPECT_EQ(L"first", Text(target[0]));
  EXPECT_EQ(L"third", Text(target[2]));
}

TEST_F(RecVectorTest, NumbersCopyAsValues) {
  cVector<unsigned int> a, b;
  for (unsigned int i : {7u, 8u, 9u}) a.push_back(&i);
  unsigned int one = 1;
  b.push_back(&one);
  EXPECT_EQ(0, b.assign(a));
  ASSERT_EQ(3u, b.size());
  EXPECT_EQ(9u, b[2]);
  cVector<unsigned int> c(a);
  EXPECT_EQ(8u, c[1]);
}

TEST_F(RecVectorTest, ClearReleasesEverything) {
  cVector<cRecString> v;
  Fill(v, {L"a", L"b", L"c"});
  v.clear();
  // Unlike clear on a string, this gives the storage back as well.
  EXPECT_EQ(nullptr, v.m_data);
  EXPECT_EQ(0u, v.m_used);
  EXPECT_EQ(0u, v.m_allocated);
  EXPECT_EQ(0u, HeapBlocks());
}

TEST_F(RecVectorTest, WithoutARootNothingGrowsAndNothingIsFreed) {
  cVector<cRecString> v;
  Fill(v, {L"a", L"b"});
  const auto* data = v.m_data;
  const uint32_t used = v.m_used, allocated = v.m_allocated;
  {
    qvr::test::BoundFramework none(nullptr);
    EXPECT_EQ(velda::Code(0x8000006Bu), v.reserve(10));
    EXPECT_EQ(nullptr, v.push_back());
    // Without a root nothing can be freed, so the fields must stay. Zeroing them would lose the
    // only pointer to the array, which the destructor still frees once the root is back.
    v.clear();
    EXPECT_EQ(data, v.m_data);
    EXPECT_EQ(used, v.m_used);
    EXPECT_EQ(allocated, v.m_allocated);
  }
}

TEST_F(RecVectorTest, DefaultVectorIsAllZero) {
  const cVector<cRecString> v;
  EXPECT_EQ(nullptr, v.m_data);
  EXPECT_EQ(0u, v.m_used);
  EXPECT_EQ(0u, v.m_allocated);
  // Three fields of 4 bytes each, which holds only where pointers are 32 bits wide.
  EXPECT_EQ(12u, sizeof v);
}

}  // namespace
}  // namespace qvr::test

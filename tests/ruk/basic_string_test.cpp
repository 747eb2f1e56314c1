/*
 * Checks where string16_t and string8_t keep their text, how their capacity grows, which allocator
 * they hold after a copy, an assignment or a swap, and which exceptions their limits raise.
 * CountingAllocator makes the hidden part visible by counting allocations, frees and outstanding
 * blocks. Where the final counts matter, the strings sit in an inner block so that their
 * destructors run before the counts are read.
 */
#include "ruk/basic_string.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "tests/ruk/ruk_fakes.h"

namespace ruk {
namespace {

using test::CountingAllocator;
using test::MakeObject;

class BasicStringTest : public test::RukTest {};

// Copies by size and not up to the first NUL, so NULs inside the text take part in comparisons.
std::wstring W(const string16_t& s) { return std::wstring(s.c_str(), s.size()); }

TEST_F(BasicStringTest, LayoutIsTheProductsContract) {
  EXPECT_EQ(32u, sizeof(string16_t));
  EXPECT_EQ(32u, sizeof(string8_t));
  string16_t s;
  // The fields are read as raw memory. With four-byte pointers, data is at 0, length at 4,
  // capacity at 8, allocator at 12 and the buffer at 16, which makes 32 bytes in all.
  const char* base = reinterpret_cast<const char*>(&s);
  // {data, length, capacity, allocator, inline buffer}: data points at byte 16 while inline.
  EXPECT_EQ(base + 16, reinterpret_cast<const char*>(*reinterpret_cast<wchar_t* const*>(base)));
  EXPECT_EQ(7u, *reinterpret_cast<const std::uint32_t*>(base + 8));
}

TEST_F(BasicStringTest, ShortTextsStayInline) {
  auto allocator = MakeObject<CountingAllocator>();
  // Seven wide characters or fifteen narrow ones fill the 16-byte buffer exactly once the
  // terminator is added, so these are the longest texts that need no block.
  string16_t wide(L"1234567", allocator.get());
  string8_t narrow("123456789012345", allocator.get());
  EXPECT_TRUE(wide.is_inline());
  EXPECT_TRUE(narrow.is_inline());
  EXPECT_EQ(7u, wide.capacity());
  EXPECT_EQ(15u, narrow.capacity());
  EXPECT_EQ(0, allocator->allocs());
  EXPECT_EQ(L"1234567", W(wide));
}

TEST_F(BasicStringTest, LongTextsTakeABlockFromTheAllocatorAndGiveItBack) {
  auto allocator = MakeObject<CountingAllocator>();
  {
    string16_t s(L"12345678", allocator.get());
    EXPECT_FALSE(s.is_inline());
    EXPECT_EQ(14u, s.capacity());  // twice the inline capacity
    EXPECT_EQ(1, allocator->allocs());
    EXPECT_EQ(L'\0', s.c_str()[8]);
  }
  EXPECT_EQ(1, allocator->frees());
  EXPECT_EQ(0, allocator->outstanding());
}

TEST_F(BasicStringTest, GrowthTakesTheLargerOfDoubleAndNeeded) {
  string16_t s;
  // Needing 31 beats twice the inline 7, so the capacity becomes exactly 31. One more character
  // needs 32, and now the double, 62, is larger.
  s.append(L"0123456789012345678901234567890", 31);
  EXPECT_EQ(31u, s.capacity());
  s.append(L"x", 1);
  EXPECT_EQ(62u, s.capacity());
}

TEST_F(BasicStringTest, SelfAppendAcrossAGrowthStepDoublesTheText) {
  auto allocator = MakeObject<CountingAllocator>();
  string16_t s(L"abcdefghij", allocator.get());
  // The source is the string's own buffer. Ten characters become twenty, which does not fit the
  // block, so the old text must be read before its block is freed. The next append does the same
  // with a pointer into the middle.
  s.append(s);
  EXPECT_EQ(L"abcdefghijabcdefghij", W(s));
  s.append(s.c_str() + 5, 15);
  EXPECT_EQ(L"abcdefghijabcdefghijfghijabcdefghij", W(s));
  // Four characters become eight, which leaves the inline buffer for a block, and then sixteen,
  // which outgrows the block's 14.
  string16_t inlineText(L"abcd");
  inlineText.append(inlineText);
  inlineText.append(inlineText);
  EXPECT_EQ(L"abcdabcdabcdabcd", W(inlineText));
}

TEST_F(BasicStringTest, CopySharesTheSourcesAllocator) {
  auto allocator = MakeObject<CountingAllocator>();
  string16_t source(L"a text longer than inline", allocator.get());
  string16_t copy(source);
  EXPECT_EQ(allocator.get(), copy.get_allocator());
  EXPECT_EQ(W(source), W(copy));
  EXPECT_NE(source.c_str(), copy.c_str());
}

TEST_F(BasicStringTest, AssigningAStringWithAnotherAllocatorAdoptsIt) {
  auto first = MakeObject<CountingAllocator>();
  auto second = MakeObject<CountingAllocator>();
  {
    string16_t target(L"target text on the first", first.get());
    string16_t source(L"source text on the second", second.get());
    // The target's old block has to go back to the first allocator before the second one takes
    // over. The check on first runs while target is still alive, so its destructor cannot hide a
    // late free.
    target = source;
    EXPECT_EQ(second.get(), target.get_allocator());
    EXPECT_EQ(L"source text on the second", W(target));
    EXPECT_EQ(0, first->outstanding());
  }
  EXPECT_EQ(0, second->outstanding());
}

TEST_F(BasicStringTest, AssigningWithTheSameAllocatorCopiesInPlace) {
  auto allocator = MakeObject<CountingAllocator>();
  string16_t target(L"a long text already on the heap", allocator.get());
  string16_t source(L"shorter but not inline", allocator.get());
  // The new text has 22 characters and the old one 31, so it fits the existing block; neither the
  // address nor the allocation count may change.
  const wchar_t* block = target.c_str();
  const int allocs = allocator->allocs();
  target = source;
  EXPECT_EQ(block, target.c_str());
  EXPECT_EQ(allocs, allocator->allocs());
  EXPECT_EQ(L"shorter but not inline", W(target));
  target = target;
  EXPECT_EQ(L"shorter but not inline", W(target));
}

TEST_F(BasicStringTest, AssignOfItsOwnTailSurvivesGrowth) {
  string16_t s(L"0123456789");
  // Source and destination overlap, shifted by two characters, and the five characters fit the
  // present block. The 36-character text after it needs a larger one.
  s.assign(s.c_str() + 2, 5);
  EXPECT_EQ(L"23456", W(s));
  s.assign(L"0123456789abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(36u, s.size());
}

TEST_F(BasicStringTest, SwapExchangesInlineAndHeapTexts) {
  auto allocator = MakeObject<CountingAllocator>();
  string16_t a(L"short");
  string16_t b(L"a text that needs the heap", allocator.get());
  const wchar_t* block = b.c_str();
  // An inline text lies within the string object itself, so exchanging the data pointers is not
  // enough: b must end up pointing at its own buffer while a takes over the block.
  a.swap(b);
  EXPECT_EQ(L"a text that needs the heap", W(a));
  EXPECT_EQ(block, a.c_str());
  EXPECT_EQ(allocator.get(), a.get_allocator());
  EXPECT_EQ(L"short", W(b));
  EXPECT_TRUE(b.is_inline());
  EXPECT_EQ(nullptr, b.get_allocator());
}

TEST_F(BasicStringTest, MoveLeavesTheSourceEmpty) {
  string16_t a(L"a text that needs the heap");
  // The source returns to its inline buffer, so it no longer refers to the block that b now owns.
  string16_t b(std::move(a));
  EXPECT_EQ(L"a text that needs the heap", W(b));
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(a.is_inline());
}

TEST_F(BasicStringTest, NullTextIsEmpty) {
  string16_t s(static_cast<const wchar_t*>(nullptr));
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(L'\0', s.c_str()[0]);
}

TEST_F(BasicStringTest, ResizeFillsWithNul) {
  string16_t s(L"ab");
  // Going from 2 to 10 characters leaves the inline buffer. The added NULs count towards the size.
  s.resize(10);
  EXPECT_EQ(10u, s.size());
  EXPECT_EQ(L'\0', s[9]);
  s.resize(1);
  EXPECT_EQ(L"a", W(s));
}

TEST_F(BasicStringTest, ResizeExtraAtMovesTheTail) {
  string16_t s(L"abcXYdef");
  // The arguments are the extra length, the position and the number of characters replaced. 8 + 3
  // gives 11, and the tail "def" moves from 5 to 8. What the gap contains is left unchecked.
  s.resize_extra_at(3, 3, 2);  // room for 5 characters at position 3
  ASSERT_EQ(11u, s.size());
  std::wstring text = W(s);
  EXPECT_EQ(L"abc", text.substr(0, 3));
  EXPECT_EQ(L"def", text.substr(8));
  string16_t inPlace(L"ab");
  inPlace.resize_extra_at(2, 1, 0);
  EXPECT_EQ(L'a', inPlace[0]);
  EXPECT_EQ(L'b', inPlace[3]);
}

TEST_F(BasicStringTest, FailedAllocationThrowsBadAllocation) {
  auto allocator = MakeObject<CountingAllocator>();
  // The very first allocation fails. The short text is inline and needs none, so the failure hits
  // the append, which must leave the old text intact.
  allocator->FailFrom(1);
  string16_t s(L"short", allocator.get());
  try {
    s.append(L"needs a block now");
    FAIL() << "no throw";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ("bad allocation", e.what());
  }
  EXPECT_EQ(L"short", W(s));
}

TEST_F(BasicStringTest, ReserveBeyondTheLimitThrowsLengthError) {
  string16_t wide;
  try {
    // With a terminator, 0x7FFFFFFF two-byte characters take 0x100000000 bytes, more than 32 bits
    // can hold, so the length must be refused before any size is computed from it.
    wide.reserve_extra(0x7FFFFFFFu);
    FAIL() << "no throw";
  } catch (const std::length_error& e) {
    EXPECT_STREQ("ruk::basic_string_t::reserve_extra()", e.what());
  }
  string8_t narrow("x");
  EXPECT_THROW(narrow.reserve_extra(0xFFFFFFFDu), std::length_error);
  try {
    wide.resize_extra_at(0x7FFFFFFFu, 0, 0);
    FAIL() << "no throw";
  } catch (const std::length_error& e) {
    EXPECT_STREQ("ruk::basic_string_t::resize_extra_at", e.what());
  }
}

// Position and count select the part of text that is compared with the whole of other.
struct CompareCase {
  const wchar_t* text;
  std::uint32_t position;
  std::uint32_t count;
  const wchar_t* other;
  int result;
};

// A count beyond the end is cut down: 100 characters from position 1 of "abc" are "bc". A position
// equal to the length selects an empty part. 0xFFFF sorts after "a", so characters compare as
// unsigned values.
const CompareCase kCompare[] = {
    {L"abc", 0, 3, L"abc", 0},   {L"abc", 0, 3, L"abd", -1},  {L"abd", 0, 3, L"abc", 1},
    {L"abc", 0, 3, L"abcd", -1}, {L"abcd", 0, 4, L"abc", 1},  {L"abc", 3, 5, L"", 0},
    {L"abc", 3, 5, L"a", -1},    {L"abc", 1, 100, L"bc", 0}, {L"abc", 1, 1, L"bc", -1},
    {L"", 0, 0, L"", 0},         {L"\xFFFF", 0, 1, L"a", 1},
};

TEST_F(BasicStringTest, CompareAtTheBoundaries) {
  for (const CompareCase& c : kCompare) {
    string16_t s(c.text);
    EXPECT_EQ(c.result, s.compare(c.position, c.count, c.other, static_cast<std::uint32_t>(wcslen(c.other))))
        << c.text << " at " << c.position;
  }
}

TEST_F(BasicStringTest, ComparePastTheEndThrows) {
  string16_t s(L"abc");
  try {
    // Position 4 is the first one refused, as position 3 of a three-character text is still
    // accepted in the table above.
    s.compare(4, 1, L"a", 1);
    FAIL() << "no throw";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ("ruk::basic_string_t::compare", e.what());
  }
}

}  // namespace
}  // namespace ruk

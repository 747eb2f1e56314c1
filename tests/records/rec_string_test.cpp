/*
 * Exercises cRecString against a simulated framework whose heap calls can be counted and made to
 * fail. A test usually builds a string, clears the call counts, arms a fault or unbinds the root,
 * then checks the result code and the raw fields. Setup also calls the heap, so clearing has to
 * come right before the step being counted. The fixture expects no live heap blocks at the end of
 * each test, which makes a leaked buffer fail even a test that says nothing about memory.
 */
#include "common/records/rec_string.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "common/records/ruk_rec_string.h"
#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

using qvr::records::kWholeText;

// Growth reports failures in two ways. reserve passes on the code it met, such as kNoRoot or
// kHeapFault, while append and assign answer kNoStorage whatever the cause.
constexpr velda::result_t kNoStorage = velda::Code(0x80000041u);
constexpr velda::result_t kNoRoot = velda::Code(0x8000006Bu);
constexpr velda::result_t kOutOfRange = velda::Code(0x80064001u);
constexpr velda::result_t kHeapFault = velda::Code(0x80000045u);  // something only the heap returns here
// The operation name by which string growth is counted and made to fail. A string's first storage
// comes through it too, as the first row of kGrowth shows.
constexpr char kRealloc[] = "sys.53";

class RecStringTest : public RecordsTest {};

// The string's three fields, to show that a failure changed nothing.
struct Snapshot {
  // The buffer is kept by address and the text by value, so both a moved block and a block
  // overwritten in place show up as a change.
  explicit Snapshot(const cRecString& s) : buffer(s.m_buffer), length(s.m_length), capacity(s.m_capacity) {
    // A default string has no buffer to copy from, so its text stays empty.
    if (buffer != nullptr) text.assign(buffer, length);
  }
  bool operator==(const Snapshot& o) const {
    return buffer == o.buffer && length == o.length && capacity == o.capacity && text == o.text;
  }
  wchar_t* buffer;
  uint32_t length, capacity;
  std::wstring text;
};

// An initialCapacity of 0 means no first reserve is made, so the string under test has no storage
// at all.
struct GrowthCase {
  uint32_t initialCapacity;
  uint32_t reserve;
  uint32_t capacity;
  size_t reallocations;
};
// The extra half is taken from the request, not from the old capacity: with 4 in place and 10
// asked for, 10 + 5 gives 15. A request of 10 or 4 against a capacity of 10 neither reallocates
// nor shrinks.
const GrowthCase kGrowth[] = {
    {0, 10, 10, 1},   // a string without storage gets exactly what it asks for
    {4, 10, 15, 1},   // else half as much again
    {10, 10, 10, 0},  // enough already
    {10, 4, 10, 0},
};

TEST_F(RecStringTest, GrowsByHalfAgainOnceItHasStorage) {
  for (const GrowthCase& c : kGrowth) {
    cRecString s;
    if (c.initialCapacity != 0) {
      ASSERT_EQ(0, s.reserve(c.initialCapacity));
    }
    // The preparing reserve reallocates as well, so the counts restart here and cover the second
    // one alone.
    Framework().ClearCalls();
    EXPECT_EQ(0, s.reserve(c.reserve)) << c.initialCapacity << " " << c.reserve;
    EXPECT_EQ(c.capacity, s.capacity()) << c.initialCapacity << " " << c.reserve;
    EXPECT_EQ(c.reallocations, Calls(kRealloc)) << c.initialCapacity << " " << c.reserve;
    // Fresh storage has to be terminated even though no text was written, because readers of the
    // buffer go by the NUL.
    EXPECT_EQ(L'\0', s.m_buffer[s.length()]);
  }
}

TEST_F(RecStringTest, GrowthKeepsTheText) {
  cRecString s(L"abcd");
  ASSERT_EQ(0, s.reserve(100));
  EXPECT_EQ(L"abcd", Text(s));
  EXPECT_EQ(L'\0', s.m_buffer[4]);
}

TEST_F(RecStringTest, HugeGrowthFailsWithoutTouchingTheHeap) {
  // Sizes that do not fit in 32 bits once doubled for UTF-16 (lengths can
  // come from the agent): no storage, nothing changed.
  for (uint32_t n : {0x7FFFFFFFu, 0x80000000u, 0xAAAAAAABu, 0xFFFFFFFFu}) {
    // The string has storage, so the extra half comes into play as well: 0xAAAAAAAB + 0x55555555
    // is 0x100000000, which is 0 in 32 bits. A wrapped size would look like a tiny request and
    // succeed.
    cRecString s(L"abc");
    const Snapshot before(s);
    Framework().ClearCalls();
    EXPECT_EQ(kNoStorage, s.reserve(n)) << std::hex << n;
    EXPECT_TRUE(before == Snapshot(s)) << std::hex << n;
    // The result code alone cannot tell a refused size from a refused allocation. The zero count
    // shows that the size is rejected before the heap is asked.
    EXPECT_EQ(0u, Calls(kRealloc)) << std::hex << n;
  }
}

// A reallocation that gives no block changes nothing: neither when it fails
// nor when it answers success without storing a block (the old block is not
// the grown one, and text written up to the new capacity would overrun it).
TEST_F(RecStringTest, AReallocationGivingNoBlockChangesNothing) {
  // A failing heap has a code to pass on. In the second case the call answers kOk but yields no
  // block, so reserve has to supply kNoStorage itself.
  const struct {
    velda::result_t answer;
    velda::result_t expected;
  } kCases[] = {{kHeapFault, kHeapFault}, {velda::kOk, kNoStorage}};
  for (const auto& c : kCases) {
    cRecString s(L"abc");
    const Snapshot before(s);
    Framework().Fail(kRealloc, c.answer);
    EXPECT_EQ(c.expected, s.reserve(50)) << std::hex << c.answer;
    EXPECT_TRUE(before == Snapshot(s)) << std::hex << c.answer;
  }
}

TEST_F(RecStringTest, WithoutARootNothingGrowsAndNothingIsFreed) {
  // Raw storage lets the test run the destructor by hand. An ordinary local would be destroyed a
  // second time at the end of its scope.
  alignas(cRecString) unsigned char storage[sizeof(cRecString)];
  auto* s = new (storage) cRecString(L"abc");
  const Snapshot before(*s);
  {
    // Binding a null root hides the fixture's framework until this inner block ends. After that
    // the earlier root is in force again.
    qvr::test::BoundFramework none(nullptr);
    EXPECT_EQ(kNoRoot, s->reserve(50));
    // The text fills its capacity of 3, so one more unit needs growth. append turns the missing
    // root into kNoStorage, where reserve names it.
    EXPECT_EQ(kNoStorage, s->append(L'x'));
    s->~cRecString();  // without a root the buffer stays where it is
    EXPECT_TRUE(before == Snapshot(*s));
  }
  // The destructor left the buffer alone, so the test returns it now that a root is bound.
  // Otherwise TearDown would count it as a live block.
  EXPECT_EQ(0, qvr::records::HeapFree(before.buffer));
}

struct RangeCase {
  uint32_t position;
  uint32_t count;
  velda::result_t result;
  const wchar_t* text;  // of the destination afterwards
};
// A position equal to the length is still inside: 4 of 4 gives an empty text, 5 is refused. An
// explicit count is not shortened to fit, so 2 + 3 = 5 exceeds 4 and fails, while kWholeText takes
// whatever is left. In the last row 1 + 0xFFFFFFFF would be 0 in 32 bits and pass a check made on
// the sum.
const RangeCase kRanges[] = {
    {0, kWholeText, 0, L"abcd"},
    {1, 2, 0, L"bc"},
    {2, kWholeText, 0, L"cd"},
    {4, kWholeText, 0, L""},             // at the end: empty
    {0, 0, 0, L""},
    {5, kWholeText, kOutOfRange, L"xyz"},  // beyond the end: untouched
    {2, 3, kOutOfRange, L"xyz"},
    {1, 0xFFFFFFFF, kOutOfRange, L"xyz"},  // no wrap-around of position + count
};

TEST_F(RecStringTest, RangeAssignment) {
  const cRecString source(L"abcd");
  for (const RangeCase& c : kRanges) {
    // A new destination for each row, so "xyz" afterwards proves that a refused range wrote
    // nothing.
    cRecString s(L"xyz");
    EXPECT_EQ(c.result, s.assign(source, c.position, c.count)) << c.position << " " << c.count;
    EXPECT_EQ(c.text, Text(s)) << c.position << " " << c.count;
  }
}

TEST_F(RecStringTest, RangeAssignmentFromAnEmptySourceEmpties) {
  const cRecString empty;
  cRecString s(L"xyz");
  const wchar_t* buffer = s.m_buffer;
  EXPECT_EQ(0, s.assign(empty, 0, kWholeText));
  EXPECT_EQ(0u, s.length());
  // Assigning nothing empties the string but keeps its storage for the next text.
  EXPECT_EQ(buffer, s.m_buffer);
  // An empty source has only position 0. Asking for the whole rest does not excuse a start beyond
  // the end.
  EXPECT_EQ(kOutOfRange, s.assign(empty, 1, kWholeText));
}

TEST_F(RecStringTest, RangeAssignmentFromItselfCopiesOverlappingRanges) {
  struct SelfCase {
    uint32_t position, count;
    const wchar_t* text;
  };
  // The kept units slide down inside the one buffer. For {2, 3} the units at 2, 3 and 4 go to 0, 1
  // and 2, so index 2 is both read and written. The copy has to allow overlap, and the terminator
  // at 3 may be written only after the move.
  const SelfCase cases[] = {{2, 3, L"cde"}, {1, kWholeText, L"bcdef"}, {0, kWholeText, L"abcdef"}, {0, 4, L"abcd"}};
  for (const SelfCase& c : cases) {
    cRecString s(L"abcdef");
    EXPECT_EQ(0, s.assign(s, c.position, c.count)) << c.position;
    EXPECT_EQ(c.text, Text(s)) << c.position;
    EXPECT_EQ(L'\0', s.m_buffer[s.length()]);
  }
}

TEST_F(RecStringTest, RangeAssignmentThatCannotGrowFailsUnchanged) {
  const cRecString source(L"a longer text than before");
  cRecString s(L"xyz");
  const Snapshot before(s);
  Framework().Fail(kRealloc, kHeapFault);
  // The heap answered kHeapFault, but assign reports kNoStorage. The longer source needs room
  // before any unit is copied, which is why "xyz" survives.
  EXPECT_EQ(kNoStorage, s.assign(source, 0, kWholeText));
  EXPECT_TRUE(before == Snapshot(s));
}

TEST_F(RecStringTest, CopyConstructorTakesTheRange) {
  const cRecString source(L"abcd");
  EXPECT_EQ(L"abcd", Text(cRecString(source)));
  EXPECT_EQ(L"bc", Text(cRecString(source, 1, 2)));
  // A constructor has no result to return, so a start beyond the end, 9 of 4, shows only as an
  // empty string.
  EXPECT_EQ(L"", Text(cRecString(source, 9, 1)));
}

TEST_F(RecStringTest, ClearKeepsTheBuffer) {
  cRecString s(L"abcdefgh");
  wchar_t* buffer = s.m_buffer;
  const uint32_t capacity = s.capacity();
  EXPECT_EQ(0, s.clear());
  EXPECT_EQ(0u, s.length());
  EXPECT_EQ(buffer, s.m_buffer);
  EXPECT_EQ(capacity, s.capacity());
  // Setting the length to 0 is not enough: the first unit must become the NUL, or c_str would
  // still show the old text.
  EXPECT_EQ(L'\0', s.m_buffer[0]);
  Framework().ClearCalls();
  s = L"abc";
  EXPECT_EQ(L"abc", Text(s));
  // Three units fit in the storage kept from the eight-unit text, so reuse after clear costs no
  // heap call.
  EXPECT_EQ(0u, Calls(kRealloc));
  EXPECT_EQ(buffer, s.m_buffer);
}

TEST_F(RecStringTest, DefaultStringReadsAsEmptyText) {
  const cRecString s;
  // c_str never hands out the null m_buffer here: a string without storage still yields a readable
  // terminator, and no block is allocated for it.
  ASSERT_NE(nullptr, s.c_str());
  EXPECT_EQ(L'\0', s.c_str()[0]);
  EXPECT_EQ(nullptr, s.m_buffer);
  EXPECT_EQ(0u, s.capacity());
  EXPECT_EQ(L'\0', s.At(0));
  EXPECT_EQ(0u, HeapBlocks());
}

TEST_F(RecStringTest, AppendsUnitsAndNarrowBytes) {
  cRecString s;
  EXPECT_EQ(0, s.append(L'x'));
  EXPECT_EQ(0, s.appendChar('A'));
  EXPECT_EQ(0, s.appendChar(0x7E));
  EXPECT_EQ(L"xA~", Text(s));
  // Each append overwrites the old terminator, so a new one has to follow the last unit.
  EXPECT_EQ(L'\0', s.m_buffer[3]);
}

TEST_F(RecStringTest, AppendCharConvertsHighBytesFromTheNarrowCodePage) {
  // The bytes lie on both sides of the ASCII limit, 0x7F being the last value below it.
  for (unsigned char byte : {0x7Fu, 0x80u, 0xE9u, 0xFFu}) {
    wchar_t expected = 0;
    const char narrow = static_cast<char>(byte);
    // The expected unit is asked of Windows because it depends on the system's ANSI code page.
    // Where char is signed, merely widening 0xE9 would give 0xFFE9 instead.
    ASSERT_EQ(1, MultiByteToWideChar(CP_ACP, 0, &narrow, 1, &expected, 1));
    cRecString s(L"a");
    EXPECT_EQ(0, s.appendChar(narrow)) << int(byte);
    ASSERT_EQ(2u, s.length());
    EXPECT_EQ(expected, s.m_buffer[1]) << int(byte);
  }
}

TEST_F(RecStringTest, AppendsThatCannotGrowFailUnchanged) {
  cRecString s(L"abc");
  // The capacity leaves out the terminator, so three units fill it. With room to spare the first
  // append would succeed without reaching the fault.
  ASSERT_EQ(3u, s.capacity());
  const Snapshot before(s);
  // The last two arguments let no call through first and set no limit on the failures, since
  // several growth attempts follow.
  Framework().Fail(kRealloc, kHeapFault, 0, -1);
  EXPECT_EQ(kNoStorage, s.append(L'x'));
  EXPECT_EQ(kNoStorage, s.appendChar('x'));
  EXPECT_EQ(kNoStorage, s.appendChar(static_cast<char>(0xE9)));
  // This operator's outcome is not checked here, so the snapshot at the end is what shows that it
  // added nothing.
  s += L"longer";
  EXPECT_EQ(kNoStorage, s.assign("a longer narrow text", qvr::records::kCodePageNarrow, 0));
  EXPECT_TRUE(before == Snapshot(s));
}

TEST_F(RecStringTest, AssignsNarrowAndWideText) {
  cRecString s;
  s = "narrow";
  EXPECT_EQ(L"narrow", Text(s));
  // The last argument counts source bytes: 3 takes "abc" from "abcdef", while 0 reads up to the
  // NUL.
  EXPECT_EQ(0, s.assign("abcdef", qvr::records::kCodePageNarrow, 3));
  EXPECT_EQ(L"abc", Text(s));
  // Naming the code page makes the result independent of the system's own: in 1251 the bytes 0xC0
  // and 0xC1 are U+0410 and U+0411.
  EXPECT_EQ(0, s.assign("\xC0\xC1", 1251, 0));  // Cyrillic code page
  EXPECT_EQ(L"\x0410\x0411", Text(s));
  s.assign(L"wide");
  EXPECT_EQ(L"wide", Text(s));
  EXPECT_EQ(L"ctor", Text(cRecString("ctor")));
  EXPECT_EQ(L"\x0410", Text(cRecString("\xC0", 1251)));
}

TEST_F(RecStringTest, NullTextClears) {
  cRecString s(L"abc");
  const wchar_t* buffer = s.m_buffer;
  // Null text counts as empty text and succeeds. The cast picks the narrow overload, since a bare
  // nullptr would fit both pointer types.
  EXPECT_EQ(0, s.assign(static_cast<const char*>(nullptr), qvr::records::kCodePageNarrow, 0));
  EXPECT_EQ(0u, s.length());
  s = L"abc";
  s.assign(static_cast<const wchar_t*>(nullptr));
  EXPECT_EQ(0u, s.length());
  EXPECT_EQ(buffer, s.m_buffer);
}

TEST_F(RecStringTest, AppendsWideText) {
  cRecString s(L"ab");
  s += L"cd";
  s += static_cast<const wchar_t*>(nullptr);
  EXPECT_EQ(L"abcd", Text(s));
  // Four units must become eight, so the growth may move the very buffer the argument points into.
  // The source has to stay reachable across that move, and its length must be settled before its
  // terminator is overwritten.
  s += s.c_str();  // its own text
  EXPECT_EQ(L"abcdabcd", Text(s));
}

TEST_F(RecStringTest, ComparesWithNarrowAndWideText) {
  const cRecString s(L"abc");
  EXPECT_TRUE(s == "abc");
  EXPECT_TRUE(s == L"abc");
  EXPECT_FALSE(s == "abd");
  EXPECT_TRUE(s != "ab");
  EXPECT_TRUE(s != L"abcd");
  EXPECT_FALSE(s != L"abc");
  EXPECT_EQ(0, s.Compare("abc", 0));
  EXPECT_EQ(-1, s.Compare("abd", 0));
  EXPECT_EQ(1, s.Compare("abb", 0));
  // A string with no buffer equals an empty text.
  EXPECT_TRUE(cRecString() == "");
}

TEST_F(RecStringTest, CompareGivesTwoWhenTheFunctionStoresNoCode) {
  const cRecString s(L"abc");
  Framework().Fail("func.38.cb15477b", velda::Code(0x80000040u));
  // 2 lies outside the ordinary answers -1, 0 and 1, so a failed comparison cannot be taken for an
  // order. Equality then reads as false.
  EXPECT_EQ(2, s.Compare("abc", 0));
  // Declared after the string and so destroyed before it. The root is back when the string's
  // destructor frees its buffer.
  qvr::test::BoundFramework none(nullptr);
  EXPECT_EQ(2, s.Compare("abc", 0));
  EXPECT_FALSE(s == "abc");
}

struct FindCase {
  const wchar_t* text;
  uint32_t position, count;
  uint32_t find, firstOf, lastOf;  // of "o" (narrow), of "ow" (narrow), of "\/" (wide)
};
// Results are positions in the whole text, not offsets from the start of the range: searching from
// 12 finds "o" at 14 and the "w" of the set at 13. With a count of 5 only units 0 to 4 are seen,
// so the last separator is the backslash at 2 and not the slash at 6. 0xFFFE stands for nothing
// found.
const FindCase kFinds[] = {
    {L"c:\\dir/hello world", 0, kWholeText, 11, 11, 6},
    {L"c:\\dir/hello world", 12, kWholeText, 14, 13, 0xFFFE},
    {L"c:\\dir/hello world", 0, 5, 0xFFFE, 0xFFFE, 2},
    {L"plain", 0, kWholeText, 0xFFFE, 0xFFFE, 0xFFFE},
    {L"plain", 9, kWholeText, 0xFFFE, 0xFFFE, 0xFFFE},  // a range outside the text finds nothing
};

TEST_F(RecStringTest, FindsTextsAndCharactersOfASet) {
  for (const FindCase& c : kFinds) {
    const cRecString s(c.text);
    EXPECT_EQ(c.find, s.Find("o", c.position, c.count, 0)) << c.text << " " << c.position;
    EXPECT_EQ(c.firstOf, s.FindFirstOf("ow", c.position, c.count)) << c.text << " " << c.position;
    EXPECT_EQ(c.lastOf, s.FindLastOf(L"\\/", c.position, c.count)) << c.text << " " << c.position;
  }
  const cRecString s(L"hello world");
  EXPECT_EQ(6u, s.Find(L"world", 0, kWholeText, 0));
}

TEST_F(RecStringTest, AtNeverReadsPastTheTerminator) {
  const cRecString s(L"ab");
  EXPECT_EQ(L'b', s.At(1));
  EXPECT_EQ(L'\0', s.At(2));
  // Index 2 is the terminator itself, while 3 lies beyond it and must be answered without reading
  // the buffer.
  EXPECT_EQ(L'\0', s.At(3));
}

TEST_F(RecStringTest, SubstrCopiesARange) {
  const cRecString s(L"hello world");
  EXPECT_EQ(L"world", Text(s.Substr(6)));
  EXPECT_EQ(L"lo", Text(s.Substr(3, 2)));
  // Like the range constructor, Substr turns a start beyond the end into an empty string.
  EXPECT_EQ(L"", Text(s.Substr(20)));
}

TEST_F(RecStringTest, ExportsRangesThroughTheConversion) {
  const cRecString s(L"hello");
  // The filler has no NUL in it, so the text comparison holds only if Export writes the
  // terminator. The reported size leaves that terminator out: 3 for "ell".
  char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
  uint32_t size = 0;
  EXPECT_EQ(0, s.Export(buffer, sizeof buffer, qvr::records::kCodePageNarrow, 1, 3, &size));
  EXPECT_EQ(3u, size);
  EXPECT_STREQ("ell", buffer);
  EXPECT_EQ(velda::Code(0x80000046u), s.Export(nullptr, 8, qvr::records::kCodePageNarrow, 0, 1, &size));
  EXPECT_EQ(kOutOfRange, s.Export(buffer, sizeof buffer, qvr::records::kCodePageNarrow, 6, kWholeText, &size));
  // 3 + 3 is 6, more than the 5 units there are. The range is refused rather than cut to "lo".
  EXPECT_EQ(kOutOfRange, s.Export(buffer, sizeof buffer, qvr::records::kCodePageNarrow, 3, 3, &size));
  EXPECT_EQ(L"hello", RecStringToStdWString(s));
  EXPECT_EQ(L"", RecStringToStdWString(cRecString()));
}

TEST_F(RecStringTest, AnEmptyRangeExportsAnEmptyText) {
  // A byte count of 0 means "up to the NUL" to the conversion: an empty
  // range inside the text must not export the rest of it.
  const cRecString s(L"hello");
  for (uint32_t position : {0u, 2u, 5u}) {
    char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    // Starts at a value no empty export could give, so the 0 below has to be written by the call.
    uint32_t size = 99;
    EXPECT_EQ(0, s.Export(buffer, sizeof buffer, qvr::records::kCodePageNarrow, position, 0, &size)) << position;
    EXPECT_EQ(0u, size) << position;
    EXPECT_STREQ("", buffer) << position;
  }
}

TEST_F(RecStringTest, MovingTakesTheBuffer) {
  cRecString s(L"abc");
  wchar_t* buffer = s.m_buffer;
  cRecString taken(std::move(s));
  EXPECT_EQ(buffer, taken.m_buffer);
  // The source must let go of the buffer completely. Two strings holding it would both free it on
  // destruction.
  EXPECT_EQ(nullptr, s.m_buffer);
  EXPECT_EQ(0u, s.length());
  EXPECT_EQ(0u, s.capacity());
}

// A string that is going away is taken, not copied: with the heap failing
// every call the text still arrives, and the old buffer goes back.
TEST_F(RecStringTest, MoveAssignmentTakesTheBufferWithoutTheHeap) {
  cRecString s(L"a text longer than the old one");
  cRecString target(L"old");
  wchar_t* buffer = s.m_buffer;
  const size_t blocks = HeapBlocks();
  Framework().Fail(kRealloc, kHeapFault, 0, -1);
  target = std::move(s);
  EXPECT_EQ(buffer, target.m_buffer);
  EXPECT_EQ(L"a text longer than the old one", Text(target));
  EXPECT_EQ(nullptr, s.m_buffer);
  EXPECT_EQ(0u, s.length());
  EXPECT_EQ(0u, s.capacity());
  // Only the block of "old" went back. The moved buffer is still alive, now under its new owner.
  EXPECT_EQ(blocks - 1, HeapBlocks());
}

TEST_F(RecStringTest, FromRukStringUpToTheFirstNul) {
  const wchar_t withNul[] = {L'a', L'b', L'\0', L'c'};
  // Building from a pointer pair keeps the inner NUL, so the size is 4. The conversion still stops
  // at index 2 and gives "ab".
  const string16_t cut(withNul, withNul + 4);
  ASSERT_EQ(4u, cut.size());
  EXPECT_EQ(L"ab", Text(RukStringToRecString(cut)));
  EXPECT_EQ(L"a longer text than the inline buffer", Text(RukStringToRecString(string16_t(L"a longer text than the inline buffer"))));
  const cRecString empty = RukStringToRecString(string16_t());
  EXPECT_EQ(0u, empty.length());
  // The temporaries are gone by now, and the empty result needed no storage of its own.
  EXPECT_EQ(0u, HeapBlocks());
}

}  // namespace
}  // namespace qvr::test

/*
 * Checks the small text, time and array helpers around the agent SDK. Hex ids are tested in both
 * directions, including a round trip through Uint64ToHex16 and ParseHexId. The array and string
 * tests also cover ownership: converting into an array again, freeing twice and the release by the
 * holders.
 */
#include "common/sdk_text_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sdk_test_util.h"

namespace {

using qvr::test::Catch;

struct HexCase {
  uint64_t value;
  const wchar_t* text;
};
const HexCase kHex[] = {
    {31, L"000000000000001f"},
    {0, L"0000000000000000"},
    {0xFFFFFFFFFFFFFFFFULL, L"ffffffffffffffff"},
    {0x0123456789ABCDEFULL, L"0123456789abcdef"},
};

TEST(Uint64ToHex16, GivesSixteenLowerCaseDigits) {
  for (const HexCase& c : kHex) EXPECT_EQ(std::wstring(c.text), Uint64ToHex16(c.value)) << c.value;
}

// For texts that don't parse, id is a filler, since the test then expects the output to be
// unchanged.
struct IdCase {
  const wchar_t* text;
  bool parses;
  uint64_t id;
};
// The limit is on the number of digits and not on the value: seventeen digits are refused even
// when leading zeros make the number 1. Signs, blanks and the "0x" prefix are refused as well.
const IdCase kIds[] = {
    {L"000000000000001f", true, 0x1f},
    {L"1F", true, 0x1f},
    {L"0", true, 0},
    {L"ffffffffffffffff", true, ~0ull},
    {L"FFFFFFFFFFFFFFFF", true, ~0ull},
    // Every other text names no item, also where a lenient scan would read one.
    {L"-1", false, 0},
    {L"+1", false, 0},
    {L"1g", false, 0},
    {L"12zz", false, 0},
    {L"0x10", false, 0},
    {L" 1f", false, 0},
    {L"1f ", false, 0},
    {L"", false, 0},
    {L"00000000000000001", false, 0},
    {L"10000000000000000", false, 0},
    {L"APS0123456789abcdef0123456789abcdef", false, 0},
};

TEST(ParseHexId, ReadsTheWholeTextOfOneToSixteenHexDigits) {
  for (const IdCase& c : kIds) {
    // A marker that no row parses to, so a failed parse that still writes its output is noticed.
    uint64_t id = 0x5A5A;
    EXPECT_EQ(c.parses, ParseHexId(c.text, &id)) << c.text;
    EXPECT_EQ(c.parses ? c.id : 0x5A5Au, id) << c.text;
  }
  for (const HexCase& c : kHex) {
    uint64_t id = 0;
    EXPECT_TRUE(ParseHexId(Uint64ToHex16(c.value).c_str(), &id));
    EXPECT_EQ(c.value, id);
  }
  uint64_t id = 7;
  EXPECT_FALSE(ParseHexId(nullptr, &id));
  EXPECT_EQ(7u, id);
}

// A file time counts steps of 100 nanoseconds from 1601, and 116444736000000000 of them lead to
// 1970. Ten million more are one second, so 17672256000000000 more give 1767225600. One second
// earlier gives -1, so times before 1970 must come out negative and not wrap.
TEST(FileTimeToUnixTime, CountsSecondsSince1970) {
  EXPECT_EQ(0, FileTimeToUnixTime(116444736000000000ULL));
  EXPECT_EQ(1, FileTimeToUnixTime(116444736010000000ULL));
  EXPECT_EQ(1767225600, FileTimeToUnixTime(116444736000000000ULL + 17672256000000000ULL));  // 2026-01-01
  EXPECT_EQ(-1, FileTimeToUnixTime(116444735990000000ULL));
}

TEST(MakePreciseTimeNow, TakesTheAgentSdkTime) {
  ZQCONN::TimePair now = MakePreciseTimeNow();
  long seconds = 0, milliseconds = 0;
  ZQSTD_GetPreciseTime(&seconds, &milliseconds);
  EXPECT_EQ(seconds, now.sec);  // the test's stepped clock stands still
  EXPECT_GE(now.msec, 0);
  EXPECT_LE(now.msec, 999);
}

TEST(WStringVectorToSdkArray, CopiesEveryStringInOrderAndJoinsThem) {
  // Must start empty: the conversion frees what the array holds, so stray values here would be
  // freed as strings.
  ZQSTD::TYWSTRARR array{nullptr, 0};
  WStringVectorToSdkArray({L"a", L"b"}, array);
  ASSERT_EQ(2u, array.count);
  EXPECT_STREQ(L"a", array.items[0]);
  EXPECT_STREQ(L"b", array.items[1]);
  EXPECT_EQ(L"a, b", JoinStringArray(array));
  // A second conversion frees what the array held.
  WStringVectorToSdkArray({L"Product", L"Protection", L"Ulvaris"}, array);
  EXPECT_EQ(L"Product, Protection, Ulvaris", JoinStringArray(array));
  WStringVectorToSdkArray({}, array);
  EXPECT_EQ(0u, array.count);
  EXPECT_EQ(L"", JoinStringArray(array));
  // A plain TYWSTRARR has no destructor, so it is freed by hand, unlike the SdkWStringArray in the
  // next test.
  ZQSTD_FreeArrayWSTR(&array);
}

TEST(SdkWStringArray, IndexPastTheEndRaisesOutOfRange) {
  SdkWStringArray array;
  WStringVectorToSdkArray({L"one"}, array.get());
  EXPECT_STREQ(L"one", array.At(0));
  // The array has one element, so index 1 is the first one past the end.
  auto e = Catch([&] { array.At(1); });
  EXPECT_TRUE(e.thrown);
  EXPECT_EQ(ZQSTDERR_OUT_OF_RANGE, e.code);
  EXPECT_EQ("ZQSTD", e.module);
  EXPECT_EQ(0u, e.paramCount);
  // The agent SDK's own position of the range check.
  EXPECT_EQ("std/base/zqstdutils", e.file);
  EXPECT_EQ(305, e.line);
  // The failed access must leave the array usable.
  EXPECT_STREQ(L"one", array.At(0));
}

TEST(SdkWString, HoldersFreeTheirStrings) {
  {
    SdkWString held(ZQSTD_AllocWSTR(L"text"));
    EXPECT_STREQ(L"text", held.get());
  }
  wchar_t* text = ZQSTD_AllocWSTR(L"x");
  // Frees the string and sets the caller's pointer to null, which is why the second call below has
  // nothing left to free.
  FreeSdkWString(text);
  EXPECT_EQ(nullptr, text);
  FreeSdkWString(text);
  // The test's leak check finds any string left over.
}

}  // namespace

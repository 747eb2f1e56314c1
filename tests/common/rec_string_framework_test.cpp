/*
 * Exercises the calls of cRecString that move text to and from framework objects: a property of an
 * IO object and a string object. One table of ranges drives both copy directions out of the
 * string, and the tests for assigning check which failures clear the text and which keep it. The
 * fixture's control_ injects faults into framework calls, so the failure paths run without a real
 * shortage.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/framework_objects.h"
#include "common/records/rec_string.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/io.h"
#include "sdk/velda/string_object.h"
#include "tests/common/framework_test_support.h"

namespace {

using qvr::test::FrameworkTest;

const velda::result_t kNoTarget = static_cast<velda::result_t>(0x80000046);
const velda::result_t kOutOfRange = static_cast<velda::result_t>(0x80064001);
const velda::result_t kTooSmall = static_cast<velda::result_t>(0x80000044);

class RecStringFrameworkTest : public FrameworkTest {
 protected:
  // The text of a string object, read back through its own export slot.
  std::wstring TextOf(velda::IString* object) {
    // Holds 511 characters and a terminator. The buffer starts zeroed and StringExport gets its
    // size in bytes, so a failed export reads back as an empty text.
    wchar_t text[512] = {};
    uint32_t size = 0;
    EXPECT_EQ(velda::kOk, object->StringExport(&size, velda::StringRange(0, 0xFFFF), text, sizeof(text),
                                               velda::kCodePageUtf16, 0));
    return text;
  }
};

TEST_F(RecStringFrameworkTest, MakeLowerLowersInPlace) {
  cRecString text(L"MiXeD Case");
  text.MakeLower();
  EXPECT_STREQ(L"mixed case", text.c_str());
  cRecString empty;
  empty.MakeLower();
  EXPECT_STREQ(L"", empty.c_str());
}

// One range and its outcome. A null copied means that the call must fail and leave the target as
// it was, which differs from an empty text, where the call succeeds and writes nothing but the
// end.
struct RangeCase {
  uint32_t position, count;
  velda::result_t result;
  const wchar_t* copied;
};
// The source "abcdef" has six characters. Position 6 is its end and still valid, giving an empty
// text, while 7 lies past it. A count of 0xFFFF takes whatever is left, but another count must
// fit: 2 and 3 end at 5 and give "cde", 4 and 3 would end at 7 and are refused.
const RangeCase kRanges[] = {
    {0, 0xFFFF, velda::kOk, L"abcdef"}, {2, 3, velda::kOk, L"cde"},   {6, 0xFFFF, velda::kOk, L""},
    {3, 0, velda::kOk, L""},            {7, 0xFFFF, kOutOfRange, nullptr}, {4, 3, kOutOfRange, nullptr},
};

TEST_F(RecStringFrameworkTest, CopyToPropertyWritesTheRange) {
  cRecString text(L"abcdef");
  for (const auto& c : kRanges) {
    SCOPED_TRACE(testing::Message() << c.position << "," << c.count);
    // A new object for each range, so a property written by an earlier case can't hide that a
    // refused range wrote nothing.
    AutoObject target;
    // An IO in memory: a file IO would need a file to open.
    ASSERT_EQ(velda::kOk, target.CreateIO(g_root, nullptr, 1, 1, velda::kPluginScratchIo));
    EXPECT_EQ(c.result, text.CopyToProperty(target.get(), pgOBJECT_NAME, c.position, c.count));
    // The marker shows that an empty result was really written by the read: for the range at
    // position 6 the "#" must be gone.
    wchar_t value[64] = {L'#', 0};
    uint32_t size = 0;
    velda::result_t read = velda::System(target.get())->PropertyGetStr(&size, pgOBJECT_NAME, value,
                                                                      sizeof(value), velda::kCodePageUtf16);
    if (c.copied) {
      EXPECT_EQ(velda::kOk, read);
      EXPECT_STREQ(c.copied, value);
    } else {
      EXPECT_TRUE(velda::Failed(read)) << "nothing was written";
    }
  }
  EXPECT_EQ(kNoTarget, text.CopyToProperty(nullptr, pgOBJECT_NAME, 0, 0xFFFF));
}

TEST_F(RecStringFrameworkTest, CopyToStringObjectWritesTheRange) {
  cRecString text(L"abcdef");
  for (const auto& c : kRanges) {
    SCOPED_TRACE(testing::Message() << c.position << "," << c.count);
    AutoStringObject object(L"old");
    EXPECT_EQ(c.result, text.CopyToStringObject(object.get(), c.position, c.count));
    // For a refused range the object must still hold the "old" it was created with.
    EXPECT_EQ(c.copied ? c.copied : L"old", TextOf(object.get()));
  }
  EXPECT_EQ(kNoTarget, text.CopyToStringObject(nullptr, 0, 0xFFFF));
}

TEST_F(RecStringFrameworkTest, AssignFromStringObjectTakesTheTextUpToItsFirstNul) {
  AutoStringObject object(L"");
  const wchar_t withNul[] = {L'a', L'b', 0, L'c', L'd'};
  // The size in bytes is passed because the text has a NUL in the middle; all five characters must
  // reach the object for the test to show where the assignment stops.
  ASSERT_EQ(velda::kOk, object.get()->StringImport(nullptr, withNul, sizeof(withNul), velda::kCodePageUtf16,
                                                   velda::kStringTextFlags));
  cRecString text(L"something longer");
  EXPECT_EQ(velda::kOk, text.AssignFromStringObject(object.get(), 0, 0xFFFF));
  EXPECT_STREQ(L"ab", text.c_str());
  EXPECT_EQ(2u, text.length());

  ASSERT_EQ(velda::kOk, object.get()->StringImport(nullptr, L"0123456789", 0, velda::kCodePageUtf16,
                                                   velda::kStringTextFlags));
  // Starts at index 3 and takes four characters, so "0123456789" gives "3456".
  EXPECT_EQ(velda::kOk, text.AssignFromStringObject(object.get(), 3, 4));
  EXPECT_STREQ(L"3456", text.c_str());
}

TEST_F(RecStringFrameworkTest, AssignFromAnEmptyObjectClears) {
  AutoStringObject object(L"");
  cRecString text(L"abc");
  EXPECT_EQ(velda::kOk, text.AssignFromStringObject(object.get(), 0, 0xFFFF));
  EXPECT_STREQ(L"", text.c_str());
}

TEST_F(RecStringFrameworkTest, AssignWithoutObjectClears) {
  cRecString text(L"abc");
  // A missing object is an error and also empties the string, unlike the failed export and the
  // failed growth below, which return their error and keep the old text.
  EXPECT_EQ(kNoTarget, text.AssignFromStringObject(nullptr, 0, 0xFFFF));
  EXPECT_EQ(0u, text.length());
}

TEST_F(RecStringFrameworkTest, AnExportThatDoesNotFitKeepsTheText) {
  AutoStringObject object(L"defgh");
  cRecString text(L"abc");
  // The error comes from the injected fault, since "defgh" is short. The old text and its length
  // must both survive, so the string may not be changed before the export has succeeded.
  control_->Fail("str.2", kTooSmall);
  EXPECT_EQ(kTooSmall, text.AssignFromStringObject(object.get(), 0, 0xFFFF));
  EXPECT_STREQ(L"abc", text.c_str());
  EXPECT_EQ(3u, text.length());
}

TEST_F(RecStringFrameworkTest, AFailedGrowthKeepsTheText) {
  // 200 characters are far more than "abc", so the assignment has to ask for memory and runs into
  // the fault set below.
  AutoStringObject object(std::wstring(200, L'g').c_str());
  cRecString text(L"abc");
  control_->Fail("sys.53", static_cast<velda::result_t>(0x80000041), 0, -1);
  EXPECT_EQ(static_cast<velda::result_t>(0x80000041), text.AssignFromStringObject(object.get(), 0, 0xFFFF));
  // The faults end before the text is checked, so the rest of the test and its cleanup run with a
  // working framework.
  control_->ClearFaults();
  EXPECT_STREQ(L"abc", text.c_str());
}

}  // namespace

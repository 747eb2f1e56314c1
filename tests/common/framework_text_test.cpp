/*
 * Checks that product variables written as %name% are expanded in texts and numbers, and that
 * agent date-times turn into Unix seconds. The tests set variables and inject faults through
 * control_, call the functions, then compare the result code with the text left in the out string.
 * Live object counts show whether the string objects used on the way were released.
 */
#include "common/framework_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/clock.h"
#include "tests/common/framework_test_support.h"

namespace {

using qvr::test::FrameworkTest;

class FrameworkTextTest : public FrameworkTest {};

TEST_F(FrameworkTextTest, ExpandsKnownVariables) {
  control_->SetProductVariable(L"ProductVersion", L"10.2.1.23");
  cRecString out(L"before");
  // The out form answers 1 when something was expanded, 0 when nothing was and the fault's code
  // when a step failed, so a caller can tell the three apart; the plain form returns only text.
  EXPECT_EQ(1, ExpandEnvironmentStringTo("v%ProductVersion%.", out));
  EXPECT_STREQ(L"v10.2.1.23.", out.c_str());
  EXPECT_STREQ(L"10.2.1.23", ExpandEnvironmentString("%ProductVersion%").c_str());
  EXPECT_EQ(0u, LiveObjects());
}

TEST_F(FrameworkTextTest, AnUnexpandedTextIsEmptiedOnlyByTheOutForm) {
  cRecString out(L"before");
  EXPECT_EQ(0, ExpandEnvironmentStringTo("%Unknown%", out));
  EXPECT_STREQ(L"", out.c_str());
  EXPECT_STREQ(L"%Unknown%", ExpandEnvironmentString("%Unknown%").c_str());
}

// A fault on the way into the string object or back out of it: the out form
// reports it and empties (it never passes the unexpanded text off as the
// expansion), the plain form gives the text itself.
TEST_F(FrameworkTextTest, AnExpansionThatCannotBeHadBackFails) {
  const velda::result_t kFault = static_cast<velda::result_t>(0x80000045);
  const struct {
    const char* op;
    velda::result_t answer;
    velda::result_t result;
  } kFaults[] = {
      {"str.5", kFault, kFault},                                         // the text into the object
      {"str.10", kFault, kFault},                                        // the expansion's size
      {"sys.53", velda::kOk, static_cast<velda::result_t>(0x80000041)},  // growth without a block
      {"str.2", kFault, kFault},                                         // the expansion's export
      {"str.2", velda::kOk, 1},  // an export writing nothing: an empty expansion, not the unexpanded text
  };
  // Long enough that only the expansion grows the string.
  control_->SetProductVariable(L"ProductVersion", L"10.2.1.23 long build name");
  for (const auto& c : kFaults) {
    SCOPED_TRACE(std::string(c.op) + (c.answer == velda::kOk ? " answering success" : " failed"));
    // These 22 characters leave room for the 18 of the unexpanded text but not for the 27 of its
    // expansion, so the sys.53 row hits the growth for the expansion and not the copying of the
    // input.
    cRecString out(L"before-before-before-x");
    control_->Fail(c.op, c.answer);
    EXPECT_EQ(c.result, ExpandEnvironmentStringTo("v%ProductVersion%.", out));
    EXPECT_STREQ(L"", out.c_str());
    // The fault is dropped before the next row sets its own, so each row fails at one place only.
    control_->ClearFaults();
    EXPECT_EQ(0u, LiveObjects());
  }
  control_->Fail("str.5", kFault);
  EXPECT_STREQ(L"v%ProductVersion%.", ExpandEnvironmentString("v%ProductVersion%.").c_str());
}

TEST_F(FrameworkTextTest, ANullTextClears) {
  cRecString out(L"before");
  ExpandEnvironmentStringTo(nullptr, out);
  EXPECT_STREQ(L"", out.c_str());
}

TEST_F(FrameworkTextTest, NothingExpandsWithoutARoot) {
  cRecString out;
  qvr::test::BoundFramework none(nullptr);
  EXPECT_EQ(static_cast<velda::result_t>(0x8000006B), ExpandEnvironmentStringTo("%ProductVersion%", out));
  EXPECT_EQ(0L, ExpandEnvironmentNumber(L"%InstallDate%"));
}

TEST_F(FrameworkTextTest, ExpandsNumbers) {
  control_->SetProductVariable(L"InstallDate", L"1700000000");
  control_->SetProductVariable(L"ProductName", L"Product");
  EXPECT_EQ(1700000000L, ExpandEnvironmentNumber(L"%InstallDate%"));
  // A value that is no number reads as 0, just as an empty text does, so 0 alone does not tell a
  // caller that the variable was missing.
  EXPECT_EQ(0L, ExpandEnvironmentNumber(L"%ProductName%"));
  EXPECT_EQ(0L, ExpandEnvironmentNumber(L""));
}

TEST_F(FrameworkTextTest, TheNowFunctionIsResolvedOnce) {
  control_->ClearCalls();
  velda::DateTimeNowFn first = GetVeldaNowFunction();
  velda::DateTimeNowFn second = GetVeldaNowFunction();
  EXPECT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  // At most one and not exactly one: a lookup made before ClearCalls leaves nothing to count here.
  EXPECT_LE(control_->CallCount("root.14"), 1u);
}

TEST_F(FrameworkTextTest, NowIsTheClocksTimeInAgentSeconds) {
  uint64_t now = 0;
  ASSERT_EQ(velda::kOk, GetVeldaNowFunction()(&now));
  FILETIME clock = {};
  qvr::GetClock().SystemTimeAsFileTime(&clock);
  // FILETIME counts 100 ns ticks since 1601 in two 32-bit halves. Taking off the ticks up to 1970
  // and dividing by 10,000,000 gives Unix seconds.
  const uint64_t fileTime = (uint64_t{clock.dwHighDateTime} << 32) | clock.dwLowDateTime;
  EXPECT_EQ(static_cast<int32_t>((fileTime - 116444736000000000ULL) / 10000000ULL),
            VeldaDateTimeToUnixTime(now));
}

struct DateCase {
  uint64_t dateTime;
  int32_t seconds;
};
// 100000000 units make a second and 6213559680000000000 units lie before 1970. Zero stays 0, while
// a time before 1970, or one from 0x80000000 seconds on that no longer fits an int32_t, gives
// 0x7FFFFFFF.
const DateCase kDates[] = {
    {0, 0},
    {6213559680000000000ULL, 0},
    {6213559680000000000ULL + 100000000ULL, 1},
    {6213559680000000000ULL + 1767225600ULL * 100000000ULL, 1767225600},
    {6213559680000000000ULL - 100000000ULL, 0x7FFFFFFF},
    {1, 0x7FFFFFFF},
    {6213559680000000000ULL + 0x80000000ULL * 100000000ULL, 0x7FFFFFFF},
};

TEST(VeldaDateTimeToUnixTime, ConvertsWithinTheAgentsRange) {
  for (const auto& c : kDates) EXPECT_EQ(c.seconds, VeldaDateTimeToUnixTime(c.dateTime)) << c.dateTime;
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdint>

#include "common/clock.h"
#include "common/framework_text.h"
#include "tests/common/framework_test_support.h"

namespace {

using qvr::test::FrameworkTest;

class FrameworkTextTest : public FrameworkTest {};

TEST_F(FrameworkTextTest, ExpandsKnownVariables) {
  control_->SetProductVariable(L"ProductVersion", L"10.2.1.23");
  cRecString out(L"before");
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
  EXPECT_EQ(0L, ExpandEnvironmentNumber(L"%ProductName%"));
  EXPECT_EQ(0L, ExpandEnvironmentNumber(L""));
}

TEST_F(FrameworkTextTest, TheNowFunctionIsResolvedOnce) {
  control_->ClearCalls();
  velda::DateTimeNowFn first = GetVeldaNowFunction();
  velda::DateTimeNowFn second = GetVeldaNowFunction();
  EXPECT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  EXPECT_LE(control_->CallCount("root.14"), 1u);
}

TEST_F(FrameworkTextTest, NowIsTheClocksTimeInAgentSeconds) {
  uint64_t now = 0;
  ASSERT_EQ(velda::kOk, GetVeldaNowFunction()(&now));
  FILETIME clock = {};
  qvr::GetClock().SystemTimeAsFileTime(&clock);
  const uint64_t fileTime = (uint64_t{clock.dwHighDateTime} << 32) | clock.dwLowDateTime;
  EXPECT_EQ(static_cast<int32_t>((fileTime - 116444736000000000ULL) / 10000000ULL),
            VeldaDateTimeToUnixTime(now));
}

struct DateCase {
  uint64_t dateTime;
  int32_t seconds;
};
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

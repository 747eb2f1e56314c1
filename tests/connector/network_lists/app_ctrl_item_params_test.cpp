// The "AppControl" item Params from the simulated start log, the strict
// GUID and MD5 parsers, and the application-control time conversion.
#include "connector/network_lists/app_ctrl_item_params.h"

#include <gtest/gtest.h>

#include <array>

#include "common/time_conversions.h"
#include "connector/list_sources/app_ctrl_helpers.h"
#include "testbed/velda/control.h"
#include "testbed/velda/product/app_start_log_control.h"
#include "tests/connector/network_lists/params_text.h"
#include "tests/support/bound_framework.h"
#include "tests/support/trace_texts.h"

namespace {

// Inputs count 100-nanosecond steps from 1601. Subtracting 116444736000000000 and dividing by
// 10000000 gives Unix seconds, so 116444736010000000 becomes 1. Zero is an exception and stays 0,
// while 1 would be about -11644473599, which does not fit in 32 bits and gives 0x7FFFFFFF like the
// values that are too large.
TEST(AppControlTime, ConvertsWithoutWrapping) {
  const std::pair<uint64_t, int32_t> kTimes[] = {
      {0, 0},                      // unset
      {116444736000000000ull, 0},  // 1970-01-01
      {116444736010000000ull, 1},
      {116444735990000000ull, -1},                                 // before 1970
      {116444736000000000ull + 21474836470000000ull, 0x7FFFFFFF},  // the 32-bit end
      {116444736000000000ull + 21474836480000000ull, 0x7FFFFFFF},  // one second past it
      {1, 0x7FFFFFFF},                                             // 1601: outside the 32-bit range
      {0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFF},                         // invalid
  };
  for (const auto& t : kTimes) EXPECT_EQ(t.second, qvr::time::AppControlFileTimeToSeconds(t.first)) << t.first;
}

// The bytes follow the order of the text, so it starts 00 11 22 33, not 33 22 11 00 as a Windows
// GUID structure lies in memory.
TEST(GuidParse, IsStrictAndInTextOrder) {
  const std::vector<uint8_t> kOrdered = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  const std::vector<uint8_t> kZero(16, 0);
  // A wrong length gives all zeros at once, even if the start is good. With 36 characters, reading
  // stops at the first fault and keeps what came before: a plus sign in place of the first dash
  // leaves 4 bytes, and a blank at the start of the last group leaves 10. Blanks, signs and "0x",
  // which the C number functions would accept, count as faults.
  const std::pair<const wchar_t*, std::vector<uint8_t>> kCases[] = {
      {L"00112233-4455-6677-8899-aabbccddeeff", kOrdered},
      {L"00112233-4455-6677-8899-AABBCCDDEEF", kZero},
      {L" 0112233-4455-6677-8899-AABBCCDDEEFF", kZero},
      {L"+0112233-4455-6677-8899-AABBCCDDEEFF", kZero},
      {L"0x112233-4455-6677-8899-AABBCCDDEEFF", kZero},
      {L"00112233-4455-6677-8899- ABBCCDDEEFF",
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0, 0, 0, 0, 0, 0}},
      {L"00112233+4455-6677-8899-AABBCCDDEEFF", {0x00, 0x11, 0x22, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {nullptr, kZero},
  };
  for (const auto& c : kCases) {
    const std::array<uint8_t, 16> bytes = app_ctrl::ParseGuid(c.first);
    EXPECT_EQ(c.second, std::vector<uint8_t>(bytes.begin(), bytes.end())) << (c.first ? "text" : "null");
  }
}

// Differs from the GUID parser in two ways: a bad pair becomes 0 and reading goes on with the next
// pair, and a text of the wrong length writes nothing at all.
TEST(Md5Parse, ReadsExactly32HexadecimalCharacters) {
  uint8_t bytes[16] = {};
  app_ctrl::HexText32ToBytes16(L"000102030405060708090a0B0c0D0e0F", bytes);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(i, bytes[i]);
  uint8_t strict[16] = {};
  // Still 32 characters, so the length check passes and the pairs are judged one by one. The first
  // three are bad, and the fourth, "04", must still come out as 4.
  app_ctrl::HexText32ToBytes16(L" 1+10x0405060708090a0B0c0D0e0F00", strict);
  EXPECT_EQ(0, strict[0]);  // " 1"
  EXPECT_EQ(0, strict[1]);  // "+1"
  EXPECT_EQ(0, strict[2]);  // "0x"
  EXPECT_EQ(4, strict[3]);
  uint8_t untouched[16];
  // A fill value other than zero tells bytes left alone from bytes that were cleared. A caller
  // that wants zeros for a bad text has to clear the buffer itself.
  std::fill(std::begin(untouched), std::end(untouched), 0xCD);
  app_ctrl::HexText32ToBytes16(L"000102030405060708090a0B0c0D0e0", untouched);  // 31 characters
  app_ctrl::HexText32ToBytes16(nullptr, untouched);
  for (uint8_t b : untouched) EXPECT_EQ(0xCD, b);
}

class AppControlItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_ = VdTestControl();
    framework_->ClearTraceLines();
  }
  // Fills new Params on each call and returns them as text, so an empty result means nothing was
  // written. With withList the list name and item id come first.
  std::wstring Fill(uint64_t id, bool withList) {
    qvr::test::Ref<ZQPAR::Params> params = qvr::test::NewParams();
    FillAppControlItemParams(params.get(), id, withList);
    return qvr::test::ParamsText(params.get());
  }
  // A complete record without a maker category, custom categories or a trust group, which the
  // tests add as needed. The first start is the 1970 base and appears as 0; the categories' time
  // is one second later and appears as 1.
  static velda::testbed::AppStartEntry Entry() {
    velda::testbed::AppStartEntry e;
    e.id = 0x42;
    e.fileName = L"app.exe";
    e.filePath = L"C:\\app.exe";
    e.fileVersion = L"1.2";
    e.fileHashMd5 =
        L"0102030405060708"
        L"1112131415161718";
    e.productName = L"App";
    e.productVersion = L"1.0";
    e.organizationName = L"Org";
    e.firstStartTime = 116444736000000000ull;
    e.categoriesTime = 116444736010000000ull;
    e.customCategoryCounter = 5;
    return e;
  }
  // Declared so that it is built before SetUp asks for the control, which framework_ then points
  // to without owning it.
  qvr::test::BoundFramework bound_;
  velda::testbed::Control* framework_ = nullptr;
};

constexpr wchar_t kZeroGuid[] = L"b:00000000000000000000000000000000";

TEST_F(AppControlItemTest, ARecordGivesEveryValueInOrder) {
  velda::testbed::AppStartEntry e = Entry();
  e.trustGroup = 3;
  // Shows up twice in the result: as ZQCategoryId and again as the last entry of CatList, with
  // type 0.
  e.makerCategoryId = L"00112233-4455-6677-8899-AABBCCDDEEFF";
  // The custom categories keep their given order ahead of the maker's. The second has an id that
  // is no GUID, and it is still listed, with zeros, instead of being dropped.
  e.customCategories = {{7, L"FFEEDDCC-BBAA-9988-7766-554433221100"}, {9, L"bad"}};
  framework_->AppStartLog()->SetStartRecord(e);
  // 0x0807060504030201 ^ 0x1817161514131211 = 0x1010101010101010.
  EXPECT_EQ(std::wstring(L"ListName=s:AppControl; ListItemId=s:0000000000000042; ") +
                L"ApplicationId=s:0000000000000042; FileName=s:app.exe; FilePath=s:C:\\app.exe; "
                L"FileVersionRawValue=s:1.2; FirstStartTime=t:0; FileHashMd5=b:01020304050607081112131415161718; "
                L"FileHipsId=l:1157442765409226768; ProductName=s:App; ProductVersionRawValue=s:1.0; "
                L"OrganizationName=s:Org; ZQCategoryId=b:00112233445566778899AABBCCDDEEFF; TrustedGroupNumber=i:3; "
                L"Categories={CatZQDateTime=t:1; CatCustomCounter=l:5; CatList=["
                L"{CatType=l:7; CatId=b:FFEEDDCCBBAA99887766554433221100}, "
                L"{CatType=l:9; CatId=" +
                kZeroGuid +
                L"}, "
                L"{CatType=l:0; CatId=b:00112233445566778899AABBCCDDEEFF}]}",
            Fill(0x42, true));
}

// The fallback is used for a first value of exactly -1: 7 and -2 give -1 although a good fallback
// is there. Whichever value is chosen must then lie in 0 to 3, so a fallback of 4 gives -1 as
// well, and 0 is a real group and not an unset one.
TEST_F(AppControlItemTest, TheTrustGroupFallsBackAndIsClamped) {
  const std::tuple<int32_t, int32_t, int32_t> kGroups[] = {
      {-1, 2, 2}, {7, 2, -1}, {0, 2, 0}, {-1, -1, -1}, {-1, 4, -1}, {-2, 1, -1},
  };
  for (const auto& g : kGroups) {
    app_ctrl::AppStartRecord record;
    record.trustGroup = std::get<0>(g);
    record.fallbackTrustGroup = std::get<1>(g);
    EXPECT_EQ(std::get<2>(g), TrustedGroupNumber(record)) << std::get<0>(g) << "/" << std::get<1>(g);
  }
}

TEST_F(AppControlItemTest, AShortHashAndNoCategoriesGiveZerosAndAnEmptyList) {
  velda::testbed::AppStartEntry e = Entry();
  e.fileHashMd5 = L"0102030405060708111213141516171";  // 31 characters
  // Guards the typed text: with 32 characters it would be a valid hash and the checks below would
  // test something else.
  ASSERT_EQ(31u, e.fileHashMd5.size());
  framework_->AppStartLog()->SetStartRecord(e);
  // One hash character too few leaves the 16 bytes at zero, and the FileHipsId made from its two
  // halves is then 0 as well.
  const std::wstring text = Fill(0x42, false);
  EXPECT_NE(std::wstring::npos, text.find(L"FileHashMd5=b:00000000000000000000000000000000; FileHipsId=l:0;"));
  EXPECT_NE(std::wstring::npos, text.find(std::wstring(L"ZQCategoryId=") + kZeroGuid + L"; TrustedGroupNumber=i:-1"));
  EXPECT_NE(std::wstring::npos, text.find(L"CatList=[]"));
  // Without the list part the text must begin with the application id, so ListName and ListItemId
  // are absent.
  EXPECT_EQ(0u, text.find(L"ApplicationId="));
}

TEST_F(AppControlItemTest, AMissingRecordOrLogLeavesTheParamsUntouched) {
  // The start log is there but holds no record yet, so the failure comes from the record lookup
  // and leaves a trace instead of an exception.
  EXPECT_EQ(L"", Fill(0x42, false));
  const std::vector<std::string> traces = qvr::test::TraceTexts(framework_);
  ASSERT_FALSE(traces.empty());
  // The first 49 characters are the fixed part of the line, up to and including the blank after
  // the comma.
  EXPECT_EQ("300 CON\tapp_ctrl: can't get module start record, ", traces.back().substr(0, 49));

  framework_->AppStartLog()->SetStartRecord(Entry());
  // Now the record exists but the log itself is refused. The exception raised for that is caught
  // and traced inside the fill and does not reach the caller.
  framework_->Fail("locator.3", velda::Code(0x8000004Cu));
  framework_->ClearTraceLines();
  // The two list values are present, so they are written before the start log is asked for. A
  // caller that wants them can therefore get Params with a list name and an item id and nothing
  // else.
  EXPECT_EQ(L"ListName=s:AppControl; ListItemId=s:0000000000000042", Fill(0x42, true));
  EXPECT_EQ(
      "400 CON\tAppControlException occured with description : Failed to get application start log, error: "
      "Not found",
      qvr::test::TraceTexts(framework_).front());
}

}  // namespace

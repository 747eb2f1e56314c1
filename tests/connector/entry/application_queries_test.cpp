// The hub's statistics and properties read from the simulated product:
// components, fixes, reboot request, bases information and anti-virus
// statistics present or absent, the failure when the product cannot answer,
// and the statistics tree's listed children.
#include "connector/settings/application_queries.h"

#include <gtest/gtest.h>

#include "common/records/product_settings_records.h"
#include "common/records/record_cast.h"
#include "testbed/velda/product/payload_records.h"
#include "tests/connector/entry/settings_link_fixture.h"
#include "tests/connector/network_lists/params_text.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

// Gives null when the name is missing or its value is not a nested parameter set. The result is a
// bare pointer, so callers keep the properties alive while they use the section.
ZQPAR::Params* Section(ZQPAR::Params* properties, const wchar_t* name) {
  Ref<ZQPAR::Value> value;
  if (!properties->GetValueNoThrow(name, value.out()) || value->GetType() != ZQPAR::PARAMS_T) return nullptr;
  return As<ZQPAR::ParamsValue>(value.get())->GetValue();
}

class ApplicationQueries : public SettingsLinkTest {
 public:
  // A missing result is recorded as a failure but does not end the test. The returned Ref owns the
  // reference that the query handed out.
  Ref<ZQPAR::Params> Properties() {
    Ref<ZQPAR::Params> out;
    application_queries::GetApplicationProperties(link_.get(), out.out());
    EXPECT_TRUE(out);
    return out;
  }
};

TEST_F(ApplicationQueries, WithoutALinkBothRaise1185) {
  // A recognisable pattern, not a usable pointer. It must still be there at the end, which shows
  // that a failed query leaves the caller's out pointer alone.
  ZQPAR::Params* out = reinterpret_cast<ZQPAR::Params*>(0x5A5A5A5A);
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED,
            Catch([&] { application_queries::GetApplicationProperties(nullptr, &out); }).code);
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { application_queries::GetAppStatistics(nullptr, &out); }).code);
  cNDSStatistics nds;
  // Unlike the two queries above, this one reports a missing link through its return value instead
  // of raising.
  EXPECT_FALSE(application_queries::GetNdsStatistics(nullptr, nds));
  EXPECT_EQ(reinterpret_cast<ZQPAR::Params*>(0x5A5A5A5A), out);
}

TEST_F(ApplicationQueries, AProductThatCannotAnswerGives1195) {
  StartLink();
  // Set after StartLink, so the link comes up normally and it is the query that meets the failure.
  control_->Fail("tm.2", velda::Code(0x8000004Bu));
  ZQPAR::Params* out = nullptr;
  EXPECT_EQ(ZQSTDERR_PRODUCT_UNAVAILABLE,
            Catch([&] { application_queries::GetApplicationProperties(link_.get(), &out); }).code);
  EXPECT_EQ(nullptr, out);
}

TEST_F(ApplicationQueries, TheBareProductGivesUpdateAndRebootSectionsOnly) {
  // Product variables are strings here; the install date "1600000000" comes back as the time value
  // t:1600000000.
  control_->SetProductVariable(L"ProductVersion", L"6.0.1");
  control_->SetProductVariable(L"ProductName", L"Product");
  control_->SetProductVariable(L"InstallDate", L"1600000000");
  StartLink();
  Ref<ZQPAR::Params> properties = Properties();
  // Compares names and order. The sections for components, fixes and DPE are left out altogether
  // when the product has nothing for them, not added empty.
  EXPECT_EQ((std::vector<std::wstring>{L"ZQCONN_UPDATE_INFO_1", L"ZQCONN_REBOOT_INFO_1"}),
            ValueNames(properties.get()));
  EXPECT_EQ(L"InstallTime=t:1600000000; DisplayName=s:Product; ProdVersion=s:6.0.1; BaseGeneration=i:3",
            ParamsText(Section(properties.get(), L"ZQCONN_UPDATE_INFO_1")));
  // With no request pending, the flag and the reason are 0 and the time is -1, so -1 stands for
  // "no request".
  EXPECT_EQ(
      L"ZQCONN_VAL_REBOOT_REQUIRED=o:0; ZQCONN_VAL_REBOOT_REQUEST_REASON=i:0; "
      L"ZQCONN_VAL_REBOOT_REQUEST_TIME=t:-1",
      ParamsText(Section(properties.get(), L"ZQCONN_REBOOT_INFO_1")));
}

TEST_F(ApplicationQueries, EverySectionFromAFullProduct) {
  control_->SetProductVariable(L"ProductVersion", L"6.0.1");
  control_->SetProductVariable(L"ProductName", L"Product");
  control_->SetProductVariable(L"InstallDate", L"1600000000");
  // Split at the semicolon into two components, nds and fw. Neither has a version of its own, so
  // both show the product version 6.0.1.
  control_->SetProductVariable(L"ComponentsToDistribute", L"nds;fw");
  // Split at the dots with empty pieces dropped: "a..b." gives the two fixes a and b, each using
  // its name as display name too.
  product_->SetInstalledFixes(L"a..b.");
  product_->SetNdsStatistics(true, 300, 42);
  // The 200 appears below as both LastUpdateTime and BaseInstallDate. BaseDate=300 and
  // BaseRecords=42 come from the anti-virus statistics set on the line above, not from this call.
  ASSERT_TRUE(product_->SetBasesInfo(200, 7));
  velda::testbed::ProductProfile ulvaris;
  ulvaris.name = ulvaris.type = L"Ulvaris";
  product_->SetProfile(ulvaris);
  velda::testbed::ProductProfile encryption;
  encryption.name = encryption.type = L"Encryption";
  product_->SetProfile(encryption);
  StartLink();
  Ref<ZQPAR::Params> properties = Properties();
  EXPECT_EQ(L"Components=[{Name=s:nds; Version=s:6.0.1}, {Name=s:fw; Version=s:6.0.1}]",
            ParamsText(Section(properties.get(), L"ZQCONN_COMPONENTS_INFO_1")));
  EXPECT_EQ(
      L"InstallTime=t:1600000000; DisplayName=s:Product; ProdVersion=s:6.0.1; LastUpdateTime=t:200; "
      L"BaseInstallDate=t:200; "
      L"BaseDate=t:300; BaseRecords=i:42; BaseGeneration=i:3",
      ParamsText(Section(properties.get(), L"ZQCONN_UPDATE_INFO_1")));
  EXPECT_EQ(L"ZQCONN_VAL_FIXES=[{DisplayName=s:a; Name=s:a}, {DisplayName=s:b; Name=s:b}]",
            ParamsText(Section(properties.get(), L"ZQCONN_CRITICAL_FIXES_INFO_1")));
  // Checked just for presence; the bare product, without the two profiles set here, does not have
  // this section.
  ASSERT_NE(nullptr, Section(properties.get(), L"ZQCONN_DPE_INFO_1"));
}

// Two profiles fail one condition each: Hidden has a type but its flags are 0, Untyped keeps its
// default flags but has no type. Both must be missing from the text, while Product and Protection,
// which the simulated product has without being told, must be there.
TEST_F(ApplicationQueries, TheStatisticsTreeKeepsTheListedChildrenWithAType) {
  velda::testbed::ProductProfile hidden;
  hidden.name = hidden.type = L"Hidden";
  hidden.flags = 0;
  product_->SetProfile(hidden);
  velda::testbed::ProductProfile untyped;
  untyped.name = L"Untyped";
  product_->SetProfile(untyped);
  StartLink();
  Ref<ZQPAR::Params> statistics;
  application_queries::GetAppStatistics(link_.get(), statistics.out());
  ASSERT_TRUE(statistics);
  const std::wstring text = ParamsText(statistics.get());
  EXPECT_NE(std::wstring::npos, text.find(L"name=s:Product")) << text;
  EXPECT_NE(std::wstring::npos, text.find(L"name=s:Protection")) << text;
  EXPECT_EQ(std::wstring::npos, text.find(L"Hidden")) << text;
  EXPECT_EQ(std::wstring::npos, text.find(L"Untyped")) << text;
}

// Feeds the state message straight into the link, then reads the properties. The expected reason
// is taken from the link and not written as a number, so the test checks that the query passes on
// what the link holds.
TEST_F(ApplicationQueries, ARebootRequestFromTheProductStateMessageShowsItsReasonsAndTime) {
  StartLink();
  velda::testbed::cProductStateRecord record;
  record.first = 0x6;
  record.second = 0x3;
  const ZQCONN::TimePair received{0x70000000, 250};
  link_->ProcessProductMessage(0x2937151D, 0xC1D5EFA5, nullptr, nullptr, nullptr, &record, RecordPayloadSizePointer(),
                               received);
  // Without this check, reasons of 0 would make the comparison below describe a request that does
  // not exist.
  ASSERT_NE(0u, link_->RebootReasons());
  Ref<ZQPAR::Params> properties = Properties();
  EXPECT_EQ(L"ZQCONN_VAL_REBOOT_REQUIRED=o:1; ZQCONN_VAL_REBOOT_REQUEST_REASON=i:" +
                std::to_wstring(link_->RebootReasons()) + L"; ZQCONN_VAL_REBOOT_REQUEST_TIME=t:" +
                std::to_wstring(received.sec),
            ParamsText(Section(properties.get(), L"ZQCONN_REBOOT_INFO_1")));
}

TEST_F(ApplicationQueries, TheAntiVirusStatisticsAreCopiedNeverAddedUp) {
  product_->SetNdsStatistics(true, 300, 42);
  velda::testbed::ProductProfile ulvaris;
  ulvaris.name = ulvaris.type = L"Ulvaris";
  product_->SetProfile(ulvaris);
  StartLink();
  cNDSStatistics statistics;
  ASSERT_TRUE(application_queries::GetNdsStatistics(link_.get(), statistics));
  // The second call reuses the filled record on purpose. Adding instead of assigning would give
  // 600 and 84 where 300 and 42 are expected.
  ASSERT_TRUE(application_queries::GetNdsStatistics(link_.get(), statistics));
  EXPECT_EQ(300u, statistics.stat1);
  EXPECT_EQ(42u, statistics.stat5);
  EXPECT_EQ(42u, statistics.counters[0]);
  // Switched off while the link is running: the query must ask the product again and return false,
  // not repeat the earlier answer.
  product_->SetNdsStatistics(false, 0, 0);
  cNDSStatistics none;
  EXPECT_FALSE(application_queries::GetNdsStatistics(link_.get(), none));
}

}  // namespace
}  // namespace qvr::test

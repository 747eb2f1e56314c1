// Fresh product settings and statistics records, and copies of the settings
// record that own their nested trees.
#include "common/records/product_settings_records.h"

#include <gtest/gtest.h>

#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

class ProductSettingsTest : public RecordsTest {};

TEST_F(ProductSettingsTest, FreshSettingsHoldTheProductDefaults) {
  const cBLSettings settings;
  EXPECT_EQ(1128u, settings.GetSize());
  // A local lands on an 8-byte boundary on each run only if the type itself asks for that
  // alignment; otherwise this would pass by chance.
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(&settings) % 8);
  EXPECT_EQ(L"6.0.0.0", Text(settings.field53));
  EXPECT_EQ(80u, settings.proxySettings.port);
  EXPECT_EQ(1u, settings.proxySettings.field1);
  EXPECT_EQ(1u, settings.proxySettings.field3);
  EXPECT_EQ(0u, settings.proxySettings.field8);
  // Only the lowest bit is tested, so the other bits of readyFlags may take other defaults.
  EXPECT_EQ(0u, settings.readyFlags & 1u) << "a fresh record must not read as a product that is not ready";
  EXPECT_EQ(0u, settings.gnxProxyStatus);
  EXPECT_EQ(1u, settings.flag);
  EXPECT_EQ(25u, settings.field40);
  EXPECT_EQ(-1, settings.field50);
  const cBLNotifySettingsSet_TRV& delivery = settings.notifySettings.delivery;
  // Compared as one list, so a failure prints the five flags together.
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 1, 0}),
            (std::vector<uint32_t>{delivery.flag1, delivery.flag2, delivery.flag3, delivery.flag4, delivery.flag5}));
  EXPECT_EQ(16u, settings.notifySettings.components.size());
  EXPECT_EQ(
      (std::vector<uint32_t>(std::begin(settings.notifySettingsTRH.words), std::end(settings.notifySettingsTRH.words))),
      (std::vector<uint32_t>{0, 0, 1, 0, 1, 0}));
  EXPECT_TRUE(settings.notifySettingsTRH.children.empty());
  const uint32_t report[] = {1, 1024, 1, 30, 1, 1024, 1, 1095};
  EXPECT_EQ(std::vector<uint32_t>(std::begin(report), std::end(report)),
            std::vector<uint32_t>(std::begin(settings.reportSettings.words), std::end(settings.reportSettings.words)));
  EXPECT_EQ(1u, settings.words5[0]);
  EXPECT_EQ(100u, settings.words5[9]);
  EXPECT_EQ(1u, settings.words5[30]);
  EXPECT_EQ(300u, settings.words63[0]);
  EXPECT_EQ(604800u, settings.words63[3]);
  EXPECT_EQ(4096u, settings.words57[2]);
  EXPECT_EQ(2u, settings.field44.type);
  EXPECT_EQ(2u, settings.field58.type);
}

TEST_F(ProductSettingsTest, FreshStatisticsHoldTheProductDefaults) {
  const cBLStatistics statistics;
  // The size is fatal here because the loop below would pass without a single check on an empty
  // vector.
  ASSERT_EQ(160u, statistics.field6.size());
  for (unsigned int entry : statistics.field6) EXPECT_EQ(0u, entry);
  EXPECT_EQ(-1, statistics.field3);
  EXPECT_EQ(-1, statistics.field4);
  EXPECT_EQ(-1, statistics.field12);
  EXPECT_EQ(-1, statistics.field23);
  EXPECT_EQ(1u, statistics.field24);
  EXPECT_EQ(2u, statistics.words26[1]);
  EXPECT_EQ(1u, statistics.words10[2]);
  EXPECT_EQ(1u, statistics.field8.m_headerWord);
  for (uint32_t word : statistics.field8.words) EXPECT_EQ(0u, word);
  for (uint32_t word : statistics.state.words) EXPECT_EQ(0u, word);
  const cNDSStatistics nds;
  EXPECT_EQ(2u, nds.words5[1]);
  EXPECT_EQ(-1, nds.stats9[4]);
  EXPECT_EQ(-1, nds.stat3);
  EXPECT_EQ(-1, nds.field3);
}

TEST_F(ProductSettingsTest, AStatisticsEntryThatCannotBeAppendedIsSkipped) {
  // The vector grows to 2, 6, 14, ... entries: the third growth fails once,
  // the entry that needed it is lost and the next one grows the vector.
  Framework().Fail("sys.52", velda::Code(0x80000045u), 2, 1);
  // The constructor does the appending, so the fault has to be armed first. Entries 1 to 6 fit
  // after two growths, the 7th needs the third growth and is lost, and the 8th grows the vector to
  // 14: 160 - 1 = 159.
  const cBLStatistics statistics;
  EXPECT_EQ(159u, statistics.field6.size());
}

TEST_F(ProductSettingsTest, ProxySettingsTakeTheirEightValues) {
  // Checked when the test is compiled: a member whose move may throw breaks the build, not the
  // run.
  static_assert(std::is_nothrow_move_constructible_v<cBLSupportCustomLink>);
  const cRecString host(L"proxy");
  // The four plain numbers differ, so swapped arguments would show. The last one, 4, goes to
  // field8, after the texts and the port.
  const cProxySettings proxy(1, 2, 3, host, 8080, cRecString(L"user"), cRecString(L"secret"), 4);
  EXPECT_EQ(L"proxy", Text(proxy.field4));
  EXPECT_EQ(8080u, proxy.port);
  EXPECT_EQ(L"user", Text(proxy.field6));
  EXPECT_EQ(L"secret", Text(proxy.field7));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}),
            (std::vector<uint32_t>{proxy.field1, proxy.field2, proxy.field3, proxy.field8}));
}

TEST_F(ProductSettingsTest, ACopyOwnsItsTreesAndEverythingIsFreed) {
  // Counted before the inner scope opens, so the three records built inside it are gone again when
  // the count is repeated.
  const size_t before = HeapBlocks();
  {
    cBLSettings original;
    original.field38.assign(L"kept");
    original.notifySettingsTRH.children.push_back()->words[0] = 7;
    cBLSettings copy(original);
    // From here on only the copy is changed, once in each kind of content: a nested default tree,
    // an added child and a text. The original must still show 203, 7 and "kept".
    copy.notifySettings.components[0].severities[0].events[0].eventId = 9999;
    copy.notifySettingsTRH.children[0].words[0] = 8;
    copy.field38.assign(L"changed");
    EXPECT_EQ(203u, original.notifySettings.components[0].severities[0].events[0].eventId);
    EXPECT_EQ(7u, original.notifySettingsTRH.children[0].words[0]);
    EXPECT_EQ(L"kept", Text(original.field38));
    // The target starts with 16 default components of its own. Assignment has to replace them:
    // appending would give 32.
    cBLSettings assigned;
    assigned = copy;
    EXPECT_EQ(9999u, assigned.notifySettings.components[0].severities[0].events[0].eventId);
    EXPECT_EQ(16u, assigned.notifySettings.components.size());
  }
  EXPECT_EQ(before, HeapBlocks());
}

}  // namespace
}  // namespace qvr::test

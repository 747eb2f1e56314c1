// The built-in notification defaults and the notification trees.
#include "common/records/notification_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/records/notification_defaults.h"
#include "tests/records/records_fixture.h"

namespace qvr::test {
namespace {

class NotificationRecordsTest : public RecordsTest {};

TEST_F(NotificationRecordsTest, DefaultsComeInTableOrder) {
  cBLNotifySettings_TRV settings;
  settings.FillDefaults();
  std::vector<uint32_t> components;
  uint32_t rows = 0;
  uint32_t events = 0;
  // One walk gathers the component ids in stored order and counts both lower levels, so a lost row
  // or event shows up in the totals even when the components are right.
  for (const cBLNotifySettingsPerComponent_TRV& component : settings.components) {
    components.push_back(component.componentId);
    rows += component.severities.size();
    for (const cBLNotifySettingsPerSeverity_TRV& severity : component.severities) events += severity.events.size();
  }
  // The order is the table's, not numeric: 18 comes before 11, and 137 before 128. Sorting the
  // components while filling would fail here.
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 4, 18, 11, 12, 16, 7, 32, 33, 34, 137, 128, 129, 36}), components);
  EXPECT_EQ(42u, rows);
  EXPECT_EQ(215u, events);
  // Index 15 is the last of the 16 components, and event 24 below is the last of its 25, so these
  // checks show that the walk reaches the very end of the table.
  const cBLNotifySettingsPerComponent_TRV& last = settings.components[15];
  ASSERT_EQ(3u, last.severities.size());
  EXPECT_EQ(4u, last.severities[2].severity);
  EXPECT_EQ(25u, last.severities[2].events.size());
  EXPECT_EQ(1339u, last.severities[2].events[24].eventId);
  EXPECT_EQ(0u, settings.delivery.flag1) << "only the settings record sets the delivery flags";
}

TEST_F(NotificationRecordsTest, EveryEventRepeatsItsComponentAndSeverity) {
  cBLNotifySettings_TRV settings;
  settings.FillDefaults();
  for (const cBLNotifySettingsPerComponent_TRV& component : settings.components) {
    for (const cBLNotifySettingsPerSeverity_TRV& severity : component.severities) {
      // Each event carries its own copy of both ids, and the flags test below finds events through
      // those copies. Empty lists would pass this loop unnoticed; the totals in the test above
      // rule that out.
      for (const cBLNotifySettingsPerId_TRV& event : severity.events) {
        EXPECT_EQ(component.componentId, event.componentId) << event.eventId;
        EXPECT_EQ(severity.severity, event.severity) << event.eventId;
      }
    }
  }
}

// The first three numbers identify one event, and the array holds its delivery flags in the order
// flag1 to flag5.
struct FlagsCase {
  uint32_t component, severity, event;
  uint32_t flags[5];
};
// The trailing numbers are the stored bits, lowest bit first: 7 is binary 111 and sets flag1,
// flag2 and flag3; 3 is binary 011 and sets the first two; 0 sets none.
const FlagsCase kFlags[] = {
    {4, 1, 1201, {1, 1, 1, 0, 0}},   // 7
    {0, 1, 229, {1, 1, 0, 0, 0}},    // 3
    {1, 4, 301, {0, 0, 0, 0, 0}},    // 0
    {36, 1, 940, {1, 1, 1, 0, 0}},   // 7
    {129, 1, 101, {1, 1, 0, 0, 0}},  // 3
};

TEST_F(NotificationRecordsTest, AnEventsFlagsComeFromItsBits) {
  cBLNotifySettings_TRV settings;
  settings.FillDefaults();
  for (const FlagsCase& c : kFlags) {
    const cBLNotifySettingsPerId_TRV* found = nullptr;
    // The walk has no early exit, so the last match would win if two events shared all three
    // numbers.
    for (const auto& component : settings.components) {
      for (const auto& severity : component.severities) {
        for (const auto& event : severity.events) {
          if (event.componentId == c.component && event.severity == c.severity && event.eventId == c.event) {
            found = &event;
          }
        }
      }
    }
    // Stops before the null pointer is used and names the event that is gone.
    ASSERT_NE(nullptr, found) << c.event;
    const cBLNotifySettingsSet_TRV& d = found->delivery;
    EXPECT_EQ(std::vector<uint32_t>(std::begin(c.flags), std::end(c.flags)),
              (std::vector<uint32_t>{d.flag1, d.flag2, d.flag3, d.flag4, d.flag5}))
        << c.event;
  }
}

TEST_F(NotificationRecordsTest, TheStoredTableEndsEveryList) {
  // The count relies on the end marker alone, as the table gives no length here. Without the
  // marker the loop would run past the array.
  uint32_t blocks = 0;
  while (qvr::records::kNotifyDefaults[blocks].componentId != qvr::records::kNotifyDefaultsEnd) ++blocks;
  EXPECT_EQ(16u, blocks);
  // The marker in row 4 means component 0 has four severities, and the one in event 6 means its
  // first severity has six events. A new entry has to go ahead of its list's marker.
  EXPECT_EQ(qvr::records::kNotifyDefaultsEnd, qvr::records::kNotifyDefaults[0].rows[4].severity);
  EXPECT_EQ(qvr::records::kNotifyDefaultsEnd, qvr::records::kNotifyDefaults[0].rows[0].events[6].eventId);
}

TEST_F(NotificationRecordsTest, AnEntryThatCannotBeAppendedIsSkippedWithEverythingBelowIt) {
  {
    // The reserve and the first append of the component list fail.
    cBLNotifySettings_TRV settings;
    // Two failures from the first allocation on: a failed reserve does not end the fill, because
    // later appends can still grow the list themselves.
    Framework().Fail("sys.52", velda::Code(0x80000045u), 0, 2);
    settings.FillDefaults();
    // The 16 components lose just the first, so id 1 moves up to index 0 with its three severities
    // intact.
    ASSERT_EQ(15u, settings.components.size());
    EXPECT_EQ(1u, settings.components[0].componentId);
    EXPECT_EQ(3u, settings.components[0].severities.size());
  }
  {
    // The first component's reserve and its four row appends fail: it stays
    // without rows and the walk goes on.
    cBLNotifySettings_TRV settings;
    // Reserving room up front keeps the component list from allocating, so the five failures fall
    // on the first component's severity list: one reserve plus four appends.
    ASSERT_EQ(0, settings.components.reserve(20));
    Framework().Fail("sys.52", velda::Code(0x80000045u), 0, 5);
    settings.FillDefaults();
    ASSERT_EQ(16u, settings.components.size());
    EXPECT_EQ(0u, settings.components[0].severities.size());
    EXPECT_EQ(3u, settings.components[1].severities.size());
    // Nine events here show that the faults were used up by the first component and did not reach
    // the second.
    EXPECT_EQ(9u, settings.components[1].severities[1].events.size());
  }
}

TEST_F(NotificationRecordsTest, NestedTreesCopyWholeAndFreeEveryLevel) {
  const size_t before = HeapBlocks();
  {
    cBLNotifySettings_TRH root;
    root.words[0] = 1;
    // The pointer leads into the root's array and may dangle once that array grows, so it is used
    // only before the appends further down.
    cBLNotifySettings_TRH* child = root.children.push_back();
    child->words[0] = 2;
    child->children.push_back()->words[0] = 3;
    cBLNotifySettings_TRH copy(root);
    ASSERT_EQ(1u, copy.children.size());
    ASSERT_EQ(1u, copy.children[0].children.size());
    EXPECT_EQ(3u, copy.children[0].children[0].words[0]);
    // Separate arrays at the inner level show a deep copy; the write of 30 below must then leave
    // the root's 3 alone.
    EXPECT_NE(root.children[0].children.m_data, copy.children[0].children.m_data);
    copy.children[0].children[0].words[0] = 30;
    EXPECT_EQ(3u, root.children[0].children[0].words[0]);
    // Growing the outer vector moves the children's trees along.
    for (int i = 0; i < 5; ++i) root.children.push_back();
    EXPECT_EQ(3u, root.children[0].children[0].words[0]);
  }
  // Both trees are gone by now, so a block kept at one of the three levels would raise the count.
  EXPECT_EQ(before, HeapBlocks());
}

TEST_F(NotificationRecordsTest, VectorElementsMoveWithoutThrowing) {
  // The growth check below needs these moves: a container that falls back to copying would
  // duplicate each nested list.
  static_assert(std::is_nothrow_move_constructible_v<cBLNotifySettingsPerId_TRV>);
  static_assert(std::is_nothrow_move_constructible_v<cBLNotifySettingsPerSeverity_TRV>);
  static_assert(std::is_nothrow_move_constructible_v<cBLNotifySettingsPerComponent_TRV>);
  static_assert(std::is_nothrow_move_constructible_v<cBLNotifySettings_TRV_Preset>);
  static_assert(std::is_nothrow_move_constructible_v<cBLNotifySettings_TRH>);
  // Growth moves the severity lists instead of copying them: no allocation
  // beyond the new array.
  cBLNotifySettings_TRV grown;
  grown.FillDefaults();
  // Filling allocates many times, so the call record is cleared to leave only the growth to count.
  Framework().ClearCalls();
  for (int i = 0; i < 5; ++i) grown.components.push_back();
  // Going from 16 to 21 components takes one new array for all five appends. Copying the severity
  // lists would add further allocations.
  EXPECT_EQ(1u, Calls("sys.52"));
}

}  // namespace
}  // namespace qvr::test

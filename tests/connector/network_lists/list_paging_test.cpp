// The paging rule of every list family side by side, the strict id texts of
// the scan request, and the threat items' status and title rules.
#include "connector/network_lists/list_paging.h"

#include <gtest/gtest.h>

#include <climits>

#include "common/records/threat_records.h"
#include "connector/network_lists/item_id_text.h"
#include "connector/network_lists/threat_item_details.h"

namespace {

using list_paging::Page;

// One row: the agent's start and count against a total of 5 (100 for
// AppControl), and what each family selects: first and count of the page
// (threat lists, devices), the records asked (AppControl: first and count),
// the count asked (Vulnerability).
struct PagingCase {
  const char* label;
  // The rows put start and count on both sides of 0 and of the total, and at both ends of int32_t,
  // where adding the two without care would overflow.
  int32_t start;
  int32_t count;
  Page threat;
  Page device;
  // The first record stays as asked even past the log, and the count is cut to what is left: start
  // 90 with the largest count gives {90, 10}, the largest start gives a count of 0.
  list_paging::LogRequest appControl;  // of 100 records
  // A count of 0 or less asks for all 5 and a larger one is cut to 5. The start plays no part:
  // start 3 with count 4 still asks for 4.
  uint32_t vulnerabilityAsked;
};
const PagingCase kPaging[] = {
    {"negative start", -3, 2, {0, 2, false}, {0, 0, false}, {0, 2}, 2},
    {"count 0", 1, 0, {1, 4, false}, {1, 4, false}, {1, 99}, 5},
    {"negative count", 1, -5, {1, 4, false}, {1, 4, false}, {1, 99}, 5},
    {"start at the total", 5, 2, {5, 0, false}, {0, 0, false}, {5, 2}, 2},
    {"start past the total", 6, 2, {0, 0, true}, {0, 0, false}, {6, 2}, 2},
    {"start + count past the total", 3, 4, {3, 2, false}, {3, 2, false}, {3, 4}, 4},
    {"count above the total", 0, 7, {0, 5, false}, {0, 5, false}, {0, 7}, 5},
    {"largest start", INT_MAX, INT_MAX, {0, 0, true}, {0, 0, false}, {INT_MAX, 0}, 5},
    {"largest count", 90, INT_MAX, {0, 0, true}, {0, 0, false}, {90, 10}, 5},
    {"smallest start", INT_MIN, 0, {0, 5, false}, {0, 0, false}, {0, 100}, 5},
    {"smallest start and count", INT_MIN, INT_MIN, {0, 5, false}, {0, 0, false}, {0, 100}, 5},
};

// The families differ most at the edges. With 5 items, start 5 is an empty threat page and start 6
// a failed one, while devices give {0, 0} for both. A negative start counts as 0 for threats but
// selects no device.
TEST(ListPaging, EachFamilySelectsByItsRule) {
  for (const PagingCase& c : kPaging) {
    SCOPED_TRACE(c.label);
    const Page threat = list_paging::ThreatPage(c.start, c.count, 5);
    EXPECT_EQ(c.threat.first, threat.first);
    EXPECT_EQ(c.threat.count, threat.count);
    EXPECT_EQ(c.threat.failed, threat.failed);
    const Page device = list_paging::DevicePage(c.start, c.count, 5);
    EXPECT_EQ(c.device.first, device.first);
    EXPECT_EQ(c.device.count, device.count);
    const list_paging::LogRequest appControl = list_paging::AppControlRequest(c.start, c.count, 100);
    EXPECT_EQ(c.appControl.first, appControl.first);
    EXPECT_EQ(c.appControl.count, appControl.count);
    EXPECT_EQ(c.vulnerabilityAsked, list_paging::VulnerabilityAskCount(c.count, 5));
  }
}

// A start of 120 in a log of 100 leaves nothing to ask for, whether the count is 20 or 0 (all the
// rest). A total of -1 must not turn into a negative count.
TEST(ListPaging, AppControlNeverAsksPastTheLog) {
  EXPECT_EQ(0, list_paging::AppControlRequest(120, 20, 100).count);
  EXPECT_EQ(0, list_paging::AppControlRequest(120, 0, 100).count);
  EXPECT_EQ(0, list_paging::AppControlRequest(0, 0, -1).count);
}

// The prefix is compared with its case and needs at least one character after it, so "APS" alone
// is no APS id. Null is answered with false.
TEST(ItemIdTexts, ApsIdsAreKnownByTheirPrefix) {
  EXPECT_TRUE(item_ids::IsApsItemId(L"APS0"));
  EXPECT_FALSE(item_ids::IsApsItemId(L"APS"));
  EXPECT_FALSE(item_ids::IsApsItemId(L"aps0123"));
  EXPECT_FALSE(item_ids::IsApsItemId(nullptr));
}

struct StatusCase {
  // The type decides only for some statuses: 15 with type 6 becomes object status 4, with type 51
  // it becomes 2. The rows with type 0 keep their status.
  uint32_t status, type, detect;
  uint32_t objectStatus;
  int32_t itemStatus;
};
const StatusCase kStatuses[] = {
    {15, 6, 0, 4, 3},  {15, 51, 0, 2, 1}, {31, 6, 1, 4, 3},  {31, 7, 1, 2, 1},  {10, 80, 0, 2, 1},
    {10, 6, 1, 4, 3},  {7, 0, 0, 7, 0},   {1, 0, 0, 1, 7},   {9, 0, 0, 9, 6},   {28, 0, 0, 28, 6},
    {11, 0, 0, 11, 9}, {23, 0, 0, 23, 9}, {29, 0, 0, 29, 4}, {36, 0, 0, 36, 5}, {2, 0, 0, 2, 1},
};

TEST(ThreatItemStatus, ObjectStatusAndItemStatusFollowTheTables) {
  for (const StatusCase& c : kStatuses) {
    cInfectedObjectInfo record;
    record.m_nObjectStatus = c.status;
    record.m_nObjectType = c.type;
    record.m_nDetectType = c.detect;
    EXPECT_EQ(c.objectStatus, GetThreatObjectStatus(record)) << c.status << "/" << c.type;
    // The item status is derived from the object status, not from the record: 15 with type 6 gives
    // 4, and 4 gives 3.
    EXPECT_EQ(c.itemStatus, ObjectStatusToItemStatus(GetThreatObjectStatus(record))) << c.status << "/" << c.type;
  }
}

// Slash and backslash both separate, and whichever comes last counts: "a/b\c" gives "c". A text
// that ends in a separator has an empty title, one without a separator is its own title.
TEST(ThreatItemTitle, IsThePartAfterTheLastSeparator) {
  const std::pair<const wchar_t*, const wchar_t*> kTitles[] = {
      {L"C:\\dir\\bad.exe", L"bad.exe"},
      {L"http://host/page.html", L"page.html"},
      {L"plain", L"plain"},
      {L"C:\\dir\\", L""},
      {L"a/b\\c", L"c"},
      {L"", L""},
  };
  for (const auto& t : kTitles) EXPECT_EQ(std::wstring(t.second), threat_details::FileTitle(t.first)) << t.first;
}

}  // namespace

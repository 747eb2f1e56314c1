// Product events reaching the agent's notifier: the event vocabulary, the
// severity map, the time conversion and what PublishEvent sends, traces and
// answers.
#include "connector/events/event_publishing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/records/framework_binding.h"
#include "connector/product_link/product_connector.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent_sdk/control.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"

namespace {

using qvr::test::Ref;
using qvr::testbed::agent::NotifierCall;
using qvr::testbed::agent::RecordingNotifier;

// The Unix epoch in the product's event time, which counts 100000000 units to the second:
// 62135596800 seconds from 0001-01-01 to 1970-01-01, times 100000000.
constexpr uint64_t kEpoch = 6213559680000000000ull;

// The id is an int so that the table can also hold -1, whose expected type is the full 32-bit
// pattern ffffffff.
struct EventIdCase {
  int id;
  const wchar_t* type;
  bool publishable;
};

// Name and filter are separate questions. An id without a name is expected as eight lowercase hex
// digits, so 1234 (0x4d2) becomes 000004d2, and it may still be publishable: 1234 and 1000 are,
// 301 is not. The rows from 1000 on sit at the edges of the filtered stretches, such as 1000 true,
// 1001 false, 1010 false, 1011 true, so an edge that moves by one shows up here.
const EventIdCase kEventIds[] = {
    {302, L"GNRL_EV_VIRUS_FOUND", true},
    {304, L"GNRL_EV_SUSPICIOUS_OBJECT_FOUND", true},
    {306, L"GNRL_EV_OBJECT_CURED", true},
    {307, L"GNRL_EV_OBJECT_DELETED", true},
    {309, L"GNRL_EV_OBJECT_QUARANTINED", true},
    {312, L"GNRL_EV_OBJECT_NOTCURED", true},
    {322, L"GNRL_EV_PASSWD_ARCHIVE_FOUND", true},
    {331, L"GNRL_EV_OBJECT_BLOCKED", true},
    {651, L"GNRL_EV_ATTACK_DETECTED", true},
    {701, L"GNRL_EV_APPLICATION_LAUNCHED", true},
    {702, L"GNRL_EV_APPLICATION_LAUNCH_DENIED", true},
    {703, L"GNRL_EV_APP_LAUNCH_TESTED_DENIED", true},
    {704, L"GNRL_EV_APP_LAUNCH_TESTED_ALLOW", true},
    {706, L"GNRL_EV_AC_USER_REQUEST", true},
    {752, L"GNRL_EV_WEB_URL_BLOCKED", true},
    {753, L"GNRL_EV_WEB_URL_WARNING", true},
    {755, L"GNRL_EV_WC_USER_REQUEST", true},
    {804, L"GNRL_EV_DC_USER_REQUEST", true},
    {805, L"GNRL_EV_DEVCTRL_DEV_PLUGGED", true},
    {806, L"GNRL_EV_DEVCTRL_DEV_UNPLUGGED", true},
    {807, L"GNRL_EV_DEVCTRL_DEV_PLUG_DENIED", true},
    {912, L"GNRL_EV_ENCRYPTION_ERROR", true},
    {940, L"GNRL_EV_ENCRYPTION_DATAACCESS_VIOLATION", true},
    {1234, L"000004d2", true},
    {-1, L"ffffffff", true},
    {0, L"00000000", false},
    {301, L"0000012d", false},
    {315, L"0000013b", false},
    {318, L"0000013e", false},
    {319, L"0000013f", false},
    {330, L"0000014a", false},
    {456, L"000001c8", false},
    {751, L"000002ef", false},
    {903, L"00000387", false},
    {905, L"00000389", false},
    {910, L"0000038e", false},
    {911, L"0000038f", false},
    {913, L"00000391", false},
    {914, L"00000392", false},
    {950, L"000003b6", false},
    {952, L"000003b8", false},
    {1000, L"000003e8", true},
    {1001, L"000003e9", false},
    {1010, L"000003f2", false},
    {1011, L"000003f3", true},
    {1012, L"000003f4", true},
    {1013, L"000003f5", false},
    {1300, L"00000514", true},
    {1301, L"00000515", false},
    {1304, L"00000518", false},
    {1305, L"00000519", true},
    {1306, L"0000051a", true},
    {1307, L"0000051b", false},
    {1309, L"0000051d", false},
    {1310, L"0000051e", true},
};

TEST(EventVocabulary, NamesAndFiltersEveryId) {
  for (const EventIdCase& c : kEventIds) {
    EXPECT_EQ(std::wstring(c.type), EventIdToEventType(c.id)) << c.id;
    EXPECT_EQ(c.publishable, IsPublishableEvent(c.id)) << c.id;
  }
}

TEST(EventVocabulary, SeverityMap) {
  // Product severities 1 to 4 are turned round as 5 minus the value, so 1 becomes 4 and 4 becomes
  // 1. The values tried outside that range, 0 included, fall back to 1.
  const std::pair<uint32_t, long> kSeverities[] = {{1, 4}, {2, 3}, {3, 2}, {4, 1}, {0, 1}, {5, 1}, {7, 1}, {255, 1}};
  for (const auto& c : kSeverities) EXPECT_EQ(c.second, EventSeverityToAgent(c.first)) << c.first;
}

TEST(EventVocabulary, TimeConversion) {
  struct TimeCase {
    uint64_t eventTime;
    int32_t sec;
    int32_t msec;
  };
  // Seconds and milliseconds are worked out separately. In the second row 23450000 units over the
  // second give 234.5 ms, cut to 234. A time before the epoch or past the 32-bit range gets
  // 0x7FFFFFFF seconds but keeps its own fraction: kEpoch - 1 ends in 99999999 units and so still
  // gives 999 ms, while 0x80000000 whole seconds give 0 ms.
  const TimeCase kTimes[] = {
      {kEpoch, 0, 0},
      {kEpoch + 100000000ull + 23450000ull, 1, 234},
      {kEpoch - 1, 0x7FFFFFFF, 999},
      {0, 0x7FFFFFFF, 0},
      {kEpoch + 0x7FFFFFFFull * 100000000ull + 99999999ull, 0x7FFFFFFF, 999},
      {kEpoch + 0x80000000ull * 100000000ull, 0x7FFFFFFF, 0},
      {kEpoch + 1767225600ull * 100000000ull + 99900000ull, 1767225600, 999},
  };
  for (const TimeCase& c : kTimes) {
    const ZQCONN::TimePair time = EventTimeToAgentTime(c.eventTime);
    EXPECT_EQ(c.sec, time.sec) << c.eventTime;
    EXPECT_EQ(c.msec, time.msec) << c.eventTime;
  }
}

// Members are built in the order declared and destroyed in reverse. The framework binding
// therefore comes before the notifier and the connector and outlasts both, and the notifier
// outlives the connector that was given its address.
class PublishEventTest : public ::testing::Test {
 protected:
  // The trace is cleared last, after the connector is linked, because the tests compare the whole
  // list of lines and must see just what PublishEvent adds.
  void SetUp() override {
    framework_ = VdTestControl();
    link_.InitProductConnector(&notifier_);
    framework_->ClearTraceLines();
  }

  // An event owned by the test, its texts on the framework heap.
  struct Event {
    // The record is owned through a raw pointer and freed by the destructor, which also runs when
    // an ASSERT leaves the test early. An Event must not be copied, since both copies would delete
    // the same record.
    Event() { record = new cProductEvent(); }
    ~Event() { delete record; }
    cProductEvent* operator->() { return record; }
    cProductEvent* record;
  };

  // The type is checked as well as the number, because the agent tells an int value from a text
  // that reads the same. The check comes before the cast, as static_cast verifies nothing itself.
  static long IntOf(ZQPAR::Params* params, const wchar_t* name) {
    Ref<ZQPAR::Value> value;
    params->GetValue(name, value.out());
    EXPECT_EQ(ZQPAR::INT_T, value->GetType()) << name;
    return static_cast<ZQPAR::IntValue*>(value.get())->GetValue();
  }
  // The text is copied into the returned wstring before the local value goes out of scope, so the
  // result does not depend on the Params or the value staying alive.
  static std::wstring TextOf(ZQPAR::Params* params, const wchar_t* name) {
    Ref<ZQPAR::Value> value;
    params->GetValue(name, value.out());
    EXPECT_EQ(ZQPAR::STRING_T, value->GetType()) << name;
    return static_cast<ZQPAR::StringValue*>(value.get())->GetValue();
  }
  // Keeps the order in which the Params list their names, so that callers can check the order of
  // writing too.
  static std::vector<std::wstring> NamesOf(ZQPAR::Params* params) {
    ZQSTD::TYWSTRARR names{nullptr, 0};
    params->GetValueNames(&names);
    // The strings have to be copied out before the array that GetValueNames filled is freed on the
    // next line.
    std::vector<std::wstring> out(names.items, names.items + names.count);
    ZQSTD_FreeArrayWSTR(&names);
    return out;
  }
  // Joins level and text as "400 CON\t...", so one vector comparison checks the level, wording,
  // number and order of the lines together.
  std::vector<std::string> TraceTexts() {
    std::vector<std::string> texts;
    for (const auto& line : framework_->TraceLines()) texts.push_back(std::to_string(line.level) + " " + line.text);
    return texts;
  }

  qvr::test::BoundFramework bound_;
  velda::testbed::Control* framework_ = nullptr;
  RecordingNotifier notifier_;
  CProductConnector link_;
};

TEST_F(PublishEventTest, SendsTheFiveBaseValuesTheTypeAndTheTime) {
  Event event;
  event->eventId = 805;  // a device event without its detail carries the base values only
  event->severity = 1;
  // 12345678 units past the second are 123.45 ms, which arrive as 123.
  event->eventTime = kEpoch + 1767225600ull * 100000000ull + 12345678ull;
  event->description = L"eicar found";
  event->eventTypeDisplayName = L"Virus found";
  event->taskDisplayName = L"Scan";

  ASSERT_TRUE(link_.PublishEvent(event.record));

  const std::vector<NotifierCall> calls = notifier_.CallsOf("PublishEvent");
  // An ASSERT, because calls[0] is read next and does not exist if nothing was sent.
  ASSERT_EQ(1u, calls.size());
  const NotifierCall& call = calls[0];
  EXPECT_EQ(L"GNRL_EV_DEVCTRL_DEV_PLUGGED", call.text);
  ASSERT_TRUE(call.hasTime);
  EXPECT_EQ(1767225600, call.time.sec);
  EXPECT_EQ(123, call.time.msec);
  ZQPAR::Params* params = call.params.get();
  ASSERT_NE(nullptr, params);
  EXPECT_EQ((std::vector<std::wstring>{L"GNRL_EA_ID", L"GNRL_EA_SEVERITY", L"GNRL_EA_DESCRIPTION",
                                       L"event_type_display_name", L"task_display_name"}),
            NamesOf(params));
  // This number is not derived from the event id. BaseValues in known_event_cases.h expects the
  // same one for ids of every kind.
  EXPECT_EQ(1907735613, IntOf(params, L"GNRL_EA_ID"));
  // Product severity 1 arrives as 5 - 1 = 4.
  EXPECT_EQ(4, IntOf(params, L"GNRL_EA_SEVERITY"));
  EXPECT_EQ(L"eicar found", TextOf(params, L"GNRL_EA_DESCRIPTION"));
  EXPECT_EQ(L"Virus found", TextOf(params, L"event_type_display_name"));
  EXPECT_EQ(L"Scan", TextOf(params, L"task_display_name"));
  // The trace names the type, then the task, the type's display name and the description, which is
  // not the order of the values in the Params.
  EXPECT_EQ((std::vector<std::string>{"400 CON\tCProductConnector::PublishEvent. successed. GNRL_EV_DEVCTRL_DEV_PLUGGED -- "
                                      "Scan -- Virus found -- eicar found"}),
            TraceTexts());
}

// Texts that were not set are still sent, as empty strings, so the agent finds all the base values
// in each event. In the trace they leave the separators with nothing between them.
TEST_F(PublishEventTest, AnIdWithoutANameGoesOutUnderItsNumberWithEmptyTexts) {
  Event event;
  event->eventId = 1234;
  event->severity = 7;
  event->eventTime = kEpoch;

  ASSERT_TRUE(link_.PublishEvent(event.record));

  const std::vector<NotifierCall> calls = notifier_.CallsOf("PublishEvent");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(L"000004d2", calls[0].text);
  EXPECT_EQ(0, calls[0].time.sec);
  EXPECT_EQ(0, calls[0].time.msec);
  ZQPAR::Params* params = calls[0].params.get();
  // Severity 7 lies outside 1 to 4 and takes the fallback 1.
  EXPECT_EQ(1, IntOf(params, L"GNRL_EA_SEVERITY"));
  EXPECT_EQ(L"", TextOf(params, L"GNRL_EA_DESCRIPTION"));
  EXPECT_EQ(L"", TextOf(params, L"event_type_display_name"));
  EXPECT_EQ(L"", TextOf(params, L"task_display_name"));
  EXPECT_EQ((std::vector<std::string>{"400 CON\tCProductConnector::PublishEvent. successed. 000004d2 --  --  -- "}),
            TraceTexts());
}

// True here means that there is nothing left to do, not that the agent received something, and no
// trace tells the two apart. 1005 and 1308 lie inside filtered stretches whose edges the id table
// checks.
TEST_F(PublishEventTest, AnEventThatIsNeverPublishedIsAnsweredTrueAndNotSent) {
  for (int id : {0, 301, 1005, 1308}) {
    Event event;
    event->eventId = static_cast<uint16_t>(id);
    EXPECT_TRUE(link_.PublishEvent(event.record)) << id;
  }
  EXPECT_TRUE(notifier_.Calls().empty());
  EXPECT_TRUE(framework_->TraceLines().empty());
}

// A missing record is told apart from a filtered event by the result alone: both are silent, but
// this one answers false.
TEST_F(PublishEventTest, ANullRecordIsFalseAndSilent) {
  EXPECT_FALSE(link_.PublishEvent(nullptr));
  EXPECT_TRUE(notifier_.Calls().empty());
  EXPECT_TRUE(framework_->TraceLines().empty());
}

TEST_F(PublishEventTest, AThrowingNotifierGivesFalseAReportAndATrace) {
  // The control's state outlives a single test, so it is reset before use for the report count
  // below to be exact, and again at the end for the tests that follow.
  ZqmxstdControl()->Reset();
  notifier_.ThrowFromSlot(8, ZQSTDERR_OPERATION_FAILED);
  Event event;
  event->eventId = 1234;
  event->eventTime = kEpoch;

  EXPECT_FALSE(link_.PublishEvent(event.record));

  // The notifier records the call before it throws, so the event counts as delivered to it even
  // though PublishEvent answers false.
  EXPECT_EQ(1u, notifier_.CallsOf("PublishEvent").size());
  const auto reports = ZqmxstdControl()->FailureReports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(5, reports[0].severity);
  EXPECT_TRUE(reports[0].hadError);
  EXPECT_EQ(ZQSTDERR_OPERATION_FAILED, reports[0].code);
  EXPECT_EQ(L"", reports[0].text);
  const auto lines = framework_->TraceLines();
  ASSERT_EQ(1u, lines.size());
  // Failures are traced at level 300, successes at 400.
  EXPECT_EQ(300u, lines[0].level);
  const std::string expected = "CON\tCProductConnector::PublishEvent Exception occured in zqnodar call: ";
  // Only the fixed beginning is compared, since the rest is the error's own wording.
  EXPECT_EQ(expected, lines[0].text.substr(0, expected.size()));
  EXPECT_GT(lines[0].text.size(), expected.size());  // the error's own text follows
  notifier_.ThrowFromSlot(8, 0);
  ZqmxstdControl()->Reset();
}

// A notifier may throw a null error pointer. The report must still carry an error, so one with the
// no-memory code stands in for it and has to be released afterwards.
TEST_F(PublishEventTest, ANullErrorFromTheNotifierIsReportedAsNoMemory) {
  ZqmxstdControl()->Reset();
  notifier_.ThrowFromSlot(8, RecordingNotifier::kNullError);
  Event event;
  event->eventId = 1234;
  event->eventTime = kEpoch;

  EXPECT_FALSE(link_.PublishEvent(event.record));

  const auto reports = ZqmxstdControl()->FailureReports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_TRUE(reports[0].hadError);
  EXPECT_EQ(ZQSTDERR_NO_MEMORY, reports[0].code);
  const auto lines = framework_->TraceLines();
  ASSERT_EQ(1u, lines.size());
  // Ties the trace to the report: both must carry the same message. Copying wide characters one by
  // one into a narrow string suits plain ASCII text.
  EXPECT_EQ("CON\tCProductConnector::PublishEvent Exception occured in zqnodar call: " +
                std::string(reports[0].message.begin(), reports[0].message.end()),
            lines[0].text);
  // The error made in its place was released.
  EXPECT_EQ(0, ZqmxstdControl()->LiveObjects(qvr::testbed::agent_sdk::ObjectKind::Error));
  notifier_.ThrowFromSlot(8, 0);
  ZqmxstdControl()->Reset();
}

TEST_F(PublishEventTest, WithoutANotifierNothingIsSent) {
  CProductConnector unlinked;
  Event event;
  // 302 passes the filter, so the answer cannot be the true that a filtered event gets.
  event->eventId = 302;
  EXPECT_FALSE(unlinked.PublishEvent(event.record));
}

}  // namespace

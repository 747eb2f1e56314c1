// The attributes of known product events as the agent receives them: one
// table of product events over CProductConnector::PublishEvent (type, every
// value with its type in order, time, sent or not), and the small rules the
// table relies on (GUID texts, object-name cut, protocol names) on their own.
#include "connector/product_link/known_event_attributes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/records/event_detail_records.h"
#include "common/records/framework_binding.h"
#include "common/records/threat_records.h"
#include "connector/events/event_publishing.h"
#include "connector/product_link/product_connector.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent_sdk/control.h"
#include "testbed/velda/control.h"
#include "tests/connector/events/known_event_cases.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/trace_texts.h"

namespace {

using qvr::test::Ref;
using qvr::testbed::agent::NotifierCall;
using qvr::testbed::agent::RecordingNotifier;

using namespace qvr::test::known_events;

// The binding is declared first and so outlasts the notifier and the connector. The start log is
// part of the setup because the launch rows of the shared table are answered from it.
class KnownEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_ = VdTestControl();
    velda::testbed::AppStartEntry entry;
    // The launch rows look the record up by this id. The row that expects no start record uses 42
    // instead, so no record with that id may be added here.
    entry.id = kAppId;
    entry.fileName = L"tool.exe";
    // Given as a FILETIME and expected at the agent as Unix seconds, in
    // "GNRL_EA_PARAM_2=t:1767225600".
    entry.firstStartTime = kFirstStart;
    entry.value336 = 99;              // the value between is not read
    // 0x500000007 cut to 32 bits is 7, the "GNRL_EA_PARAM_3=i:7" of the launched row.
    entry.value344 = 0x500000007ull;  // only its low 32 bits are sent
    framework_->AppStartLog()->SetStartRecord(entry);
    link_.InitProductConnector(&notifier_);
    framework_->ClearTraceLines();
  }

  // An event owned by the test; its texts and detail on the framework heap.
  struct Event {
    // These settings and BaseValues belong together: severity 2 is expected as 3, and the two
    // display names appear there word for word. Change one side and the other has to follow. The
    // member initializers have run by now, so record already points at value.
    Event() {
      record->eventTime = kEventTime;
      record->severity = 2;
      record->description = L"Event text";
      // Kept different from the description because the three user request events (706, 755 and
      // 804) send this text as GNRL_EA_DESCRIPTION in its place.
      record->requestText = L"Please allow tool.exe";
      record->eventTypeDisplayName = L"Shown type";
      record->taskDisplayName = L"Shown task";
    }
    cProductEvent* operator->() { return record; }
    cProductEvent value;
    // Points into the same object, so a copied Event would still refer to the record of the one it
    // was copied from.
    cProductEvent* record = &value;
  };

  std::vector<std::string> TraceTexts() { return qvr::test::TraceTexts(framework_); }

  qvr::test::BoundFramework bound_;
  velda::testbed::Control* framework_ = nullptr;
  RecordingNotifier notifier_;
  CProductConnector link_;
};

// One connector and one notifier serve all the rows, so the calls and traces of the previous row
// are cleared before each event. The scoped label tells which row failed.
TEST_F(KnownEventTest, EachKnownEventGoesOutWithItsAttributesOrNotAtAll) {
  for (const EventCase& c : EventCases()) {
    SCOPED_TRACE(c.label);
    notifier_.Clear();
    framework_->ClearTraceLines();
    Event event;
    event->eventId = c.id;
    c.fill(*event.record);

    EXPECT_EQ(c.sent, link_.PublishEvent(event.record));

    const std::vector<NotifierCall> calls = notifier_.CallsOf("PublishEvent");
    if (!c.sent) {
      EXPECT_TRUE(calls.empty());
      const std::vector<std::string> traces = TraceTexts();
      // An ASSERT, because back() on an empty list is undefined. Only the last line is compared:
      // the launch that finds no start record may trace other lines before the refusal.
      ASSERT_FALSE(traces.empty());
      EXPECT_EQ(RefusalTrace(c), traces.back());
      continue;
    }
    ExpectPublishedAsTheRowSays(c, calls);
  }
}

// Calls the attribute writer directly, without the base values that PublishEvent adds, so that
// anything found in the Params was written by it.
TEST_F(KnownEventTest, AMissingOrWrongDetailLeavesTheParamsAsTheyWere) {
  for (const EventCase& c : EventCases()) {
    // Rows that are sent are covered by the table test above. What matters here is that a refusal
    // is decided before the first attribute is written.
    if (c.sent) continue;
    // A launch keeps what it wrote before the start log was asked.
    if (std::string(c.label) == "launched without its start record") continue;
    SCOPED_TRACE(c.label);
    Event event;
    event->eventId = c.id;
    c.fill(*event.record);
    Ref<ZQPAR::Params> params;
    ZQPAR_CreateParams(params.out());
    // The refused rows do not share one error code, as their failure texts show, so the test asks
    // only that the result is not the one for success.
    EXPECT_NE(kKnownEventAttributesWritten, PackParamsForKnownEvent(params.get(), event.record, c.type));
    EXPECT_TRUE(Describe(params.get()).empty());
  }
}

// Publishing changes the caller's record: once a detection is sent its object name is empty, while
// the detection name and the user name stay. Code that needs the object name has to read it before
// publishing. A detection that is dropped is left whole.
TEST_F(KnownEventTest, APublishedDetectionGivesUpItsObjectNameAndADroppedOneKeepsIt) {
  // Both events carry flag 0x4. Only together with object type 10 does it drop the event; with
  // type 1 the event goes out.
  const std::pair<uint32_t, bool> kObjects[] = {{1, true}, {10, false}};  // object type, sent
  for (const auto& object : kObjects) {
    Event event;
    event->eventId = 302;
    Detection(L"C:\\a.exe", 1, object.first, 0x4)(*event.record);
    // The detail stays owned by the event, so this pointer can be read after publishing to see
    // what was taken from it.
    const auto* detail = static_cast<const cDetectObjectInfo*>(event->detail.get());

    EXPECT_EQ(object.second, link_.PublishEvent(event.record)) << object.first;

    EXPECT_EQ(object.second ? L"" : L"C:\\a.exe", std::wstring(detail->m_strObjectName.c_str())) << object.first;
    EXPECT_EQ(L"EICAR-Test-File", std::wstring(detail->m_strDetectName.c_str())) << object.first;
    EXPECT_EQ(L"DOMAIN\\user", std::wstring(detail->m_strUserName.c_str())) << object.first;
  }
}

TEST_F(KnownEventTest, NullParamsOrRecordAreInvalid) {
  Event event;
  event->eventId = 805;
  Ref<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.out());
  EXPECT_EQ(kKnownEventInvalidArgument, PackParamsForKnownEvent(nullptr, event.record, L"GNRL_EV_DEVCTRL_DEV_PLUGGED"));
  EXPECT_EQ(kKnownEventInvalidArgument, PackParamsForKnownEvent(params.get(), nullptr, L"GNRL_EV_DEVCTRL_DEV_PLUGGED"));
  // The arguments are checked before the type: with both null, even an unknown type is answered as
  // invalid rather than as having no attributes.
  EXPECT_EQ(kKnownEventInvalidArgument, PackParamsForKnownEvent(nullptr, nullptr, L"unknown"));
  // A type without attributes of its own has a separate result, which is no refusal: the table's
  // event 1234 is sent with the base values alone.
  EXPECT_EQ(kNoKnownEventAttributes, PackParamsForKnownEvent(params.get(), event.record, L"unknown"));
  EXPECT_TRUE(Describe(params.get()).empty());
}

TEST_F(KnownEventTest, ARefusedCodeTextIsTracedAndTheRestIsSent) {
  Event event;
  event->eventId = 912;
  // Operation 4 and disk 0 are both refused. Each refusal is caught on its own, so the first does
  // not keep the second code from being tried.
  With<cEncryptionEventDetail>([](cEncryptionEventDetail& d) { Encryption(d, 4, 0); })(*event.record);

  ASSERT_TRUE(link_.PublishEvent(event.record));

  const std::vector<NotifierCall> calls = notifier_.CallsOf("PublishEvent");
  ASSERT_EQ(1u, calls.size());
  std::vector<std::wstring> expected = BaseValues(L"Event text");
  // Only the text written ahead of the two codes remains; PARAM_2 and PARAM_3 are left out, not
  // sent empty.
  expected.push_back(L"GNRL_EA_PARAM_1=s:E:");
  EXPECT_EQ(expected, Describe(calls[0].params.get()));
  const std::vector<std::string> traces = TraceTexts();
  // Two refusals, operation before disk, and then the line for the successful publishing.
  ASSERT_EQ(3u, traces.size());
  EXPECT_EQ(
      "400 CON\tPackParamsForKnownEvent. Exception occured: Exception occurred at "
      "connector/encryption/fle_helpers(99): Unsupported operation type: 4",
      traces[0]);
  EXPECT_EQ(
      "400 CON\tPackParamsForKnownEvent. Exception occured: Exception occurred at "
      "connector/encryption/fle_helpers(113): Unsupported disk type: 0",
      traces[1]);
}

// The launch event reads its start record through the product's remote
// service locator; each step that fails keeps the event from the agent and
// leaves the attributes written before it in the Params.
struct StartLogFailure {
  const char* label;
  const char* failingOp;  // null: the product has no "TaskManager" object
  velda::result_t result;
  std::vector<std::string> traces;  // before the "couldn't fill" line
};

// The rows break the way to the start record at different points: getting the proxy, getting the
// locator, getting the log and reading from it. The result is the same for all, and just the trace
// tells them apart; a failed read adds no line of its own.
TEST_F(KnownEventTest, ALaunchWhoseStartRecordCannotBeReadIsNotSent) {
  const StartLogFailure kFailures[] = {
      {"locator refuses the log",
       "locator.3",
       velda::Code(0x8000004Cu),
       {"400 CON\tAppControlException occured with description : Failed to get "
        "application start log, error: Not "
        "found",
        "400 CON\tException details are: Violated argument 'res' at "
        "ruk::objptr_t<app_ctrl::IApplicationStartLog> "
        "app_ctrl_api::GetAppStartLog(ruk::IServiceLocator*) at "
        "connector/network_lists/app_ctrl_helpers:32"}},
      {"log read fails", "startlog.5", velda::Code(0x80000063u), {}},
      {"no locator",
       "VDGetRemoteServiceLocator",
       velda::Code(0x80000063u),
       {"400 \tVeldaException occured with description : Failed to get service locator, error: Not ready",
        "400 \tException details are: Violated argument 'vldError' at ruk::objptr_t<ruk::IServiceLocator> "
        "remote_api::GetServiceLocator() at common/remote_helpers:35"}},
      {"no proxy",
       "VDGetObjectProxy",
       velda::Code(0x8000004Cu),
       {"400 \tVeldaException occured with description : Failed to get TaskManager service, error: Not found",
        "400 \tException details are: Violated argument 'vldError' at ruk::objptr_t<ruk::IServiceLocator> "
        "remote_api::GetServiceLocator() at common/remote_helpers:32"}},
  };
  for (const StartLogFailure& f : kFailures) {
    SCOPED_TRACE(f.label);
    framework_->ClearTraceLines();
    // One fault is armed for each row and removed at the end of the loop, so that the next row
    // meets its own fault alone.
    framework_->Fail(f.failingOp, f.result);
    Event event;
    event->eventId = 701;
    With<cAppControlEventDetail>([](cAppControlEventDetail& d) { Application(d, kBuiltinAdmins, kGuid); })(
        *event.record);
    Ref<ZQPAR::Params> params;
    ZQPAR_CreateParams(params.out());

    EXPECT_EQ(kKnownEventInvalidArgument,
              PackParamsForKnownEvent(params.get(), event.record, L"GNRL_EV_APPLICATION_LAUNCHED"));

    // Attributes 1, 4, 5 and 6 come from the event's own detail and are written before the log is
    // asked. 2 and 3 come from the start record and are missing. PublishEvent refuses such an
    // event, so the agent does not get this partial set.
    EXPECT_EQ((std::vector<std::wstring>{L"GNRL_EA_PARAM_1=s:0123456789abcdef",
                                         std::wstring(L"GNRL_EA_PARAM_4=s:") + kBuiltinAdminsAccount,
                                         L"GNRL_EA_PARAM_5=i:2", L"GNRL_EA_PARAM_6=s:C:\\apps\\tool.exe"}),
              Describe(params.get()));
    // The whole list is compared. The "couldn't fill" line is absent because PublishEvent, which
    // writes it, is not involved here.
    EXPECT_EQ(f.traces, TraceTexts());
    // A step that fails halfway must still give back the proxies obtained before it.
    EXPECT_EQ(0u, framework_->LiveProxies());
    framework_->ClearFaults();
  }
}

TEST_F(KnownEventTest, AThrowingNotifierStillGetsTheAttributesAndTheEventAnswersFalse) {
  ZqmxstdControl()->Reset();
  notifier_.ThrowFromSlot(8, ZQSTDERR_OPERATION_FAILED);
  Event event;
  event->eventId = 805;
  With<cDeviceEventDetail>(Device)(*event.record);

  EXPECT_FALSE(link_.PublishEvent(event.record));

  const std::vector<NotifierCall> calls = notifier_.CallsOf("PublishEvent");
  // The call is recorded together with its Params although it throws, which shows that the
  // attributes were complete before the notifier was asked.
  ASSERT_EQ(1u, calls.size());
  std::vector<std::wstring> expected = BaseValues(L"Event text");
  expected.push_back(L"GNRL_EA_PARAM_1=s:USB\\VID_1234");
  expected.push_back(L"GNRL_EA_PARAM_2=s:USB stick");
  EXPECT_EQ(expected, Describe(calls[0].params.get()));
  notifier_.ThrowFromSlot(8, 0);
  ZqmxstdControl()->Reset();
}

// Only the start log's and the code texts' exceptions are caught while
// attributes are written; an agent error of a write leaves the publishing
// with the event unsent.
TEST_F(KnownEventTest, AnAgentErrorWhileWritingAnAttributeLeavesThePublishing) {
  ZqmxstdControl()->Reset();
  Event event;
  event->eventId = 805;
  With<cDeviceEventDetail>(Device)(*event.record);
  // Armed after the event is filled, so that the failure falls on a Params write made inside
  // PublishEvent.
  ZqmxstdControl()->FailNext(qvr::testbed::agent_sdk::Operation::ParamsSetValue, ZQSTDERR_NO_MEMORY);

  // Unlike an error thrown by the notifier, which is turned into false, this one passes through
  // PublishEvent with its code intact. A caller has to be ready for an exception as well as for
  // false, and finds no trace line about it.
  const qvr::test::CaughtError caught = qvr::test::Catch([&] { link_.PublishEvent(event.record); });

  EXPECT_TRUE(caught.thrown);
  EXPECT_EQ(ZQSTDERR_NO_MEMORY, caught.code);
  EXPECT_TRUE(notifier_.CallsOf("PublishEvent").empty());
  EXPECT_TRUE(TraceTexts().empty());
  ZqmxstdControl()->Reset();
}

TEST(DetectionEventTypes, AreExactlyTheEightDetectionNames) {
  // The comparison is exact: lower case or a trailing space is enough to miss. The eight names are
  // those of ids 302, 304, 306, 307, 309, 312, 322 and 331 in the event table.
  const std::pair<const wchar_t*, bool> kTypes[] = {
      {L"GNRL_EV_VIRUS_FOUND", true},        {L"GNRL_EV_SUSPICIOUS_OBJECT_FOUND", true},
      {L"GNRL_EV_OBJECT_NOTCURED", true},    {L"GNRL_EV_PASSWD_ARCHIVE_FOUND", true},
      {L"GNRL_EV_OBJECT_CURED", true},       {L"GNRL_EV_OBJECT_DELETED", true},
      {L"GNRL_EV_OBJECT_QUARANTINED", true}, {L"GNRL_EV_OBJECT_BLOCKED", true},
      {L"gnrl_ev_virus_found", false},       {L"GNRL_EV_VIRUS_FOUND ", false},
      {L"GNRL_EV_ATTACK_DETECTED", false},   {L"", false},
  };
  for (const auto& c : kTypes) EXPECT_EQ(c.second, IsDetectionEventType(c.first)) << Narrow(c.first);
}

struct GuidCase {
  const wchar_t* text;
  std::vector<uint8_t> bytes;  // empty: 16 zero bytes
};

// Bytes are taken in the order written, so "00112233" gives 00 11 22 33. A Windows GUID structure
// in little-endian memory would hold that first group as 33 22 11 00, so the result must not be
// treated as one.
TEST(GuidText, ReadsExactly36CharactersIntoSixteenBytesInTextOrder) {
  const std::vector<uint8_t> kOrdered = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  // A wrong length is refused before anything is read and leaves 16 zero bytes. A bad character in
  // a text of the right length only stops the reading: the bytes before it stay and the rest are
  // zero. A wrong separator stops it too, as '+' does after the first four bytes.
  const GuidCase kCases[] = {
      {L"00112233-4455-6677-8899-aabbccddeeff", kOrdered},
      {L"00112233-4455-6677-8899-AABBCCDDEEFF", kOrdered},
      {L"00112233-4455-6677-8899-AABBCCDDEEF", {}},    // 35 characters
      {L"00112233-4455-6677-8899-AABBCCDDEEFF0", {}},  // 37 characters
      {L"", {}},
      // The first pair that does not read ends the scan.
      {L"0011ZZ33-4455-6677-8899-AABBCCDDEEFF", {0x00, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {L"00112233+4455-6677-8899-AABBCCDDEEFF", {0x00, 0x11, 0x22, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  const qvr::test::BoundFramework bound;  // the texts live on the framework heap
  for (const GuidCase& c : kCases) {
    const cRecString text(c.text);
    const std::array<uint8_t, 16> bytes = ParseGuidText(text);
    const std::vector<uint8_t> expected = c.bytes.empty() ? std::vector<uint8_t>(16, 0) : c.bytes;
    EXPECT_EQ(expected, std::vector<uint8_t>(bytes.begin(), bytes.end())) << Narrow(c.text);
  }
  EXPECT_EQ((std::array<uint8_t, 16>{}), ParseGuidText(cRecString()));
}

TEST(DetectedObjectName, IsCutBeforeTheFirstDoubleSlashUnlessInsideAnArchive) {
  const std::pair<const wchar_t*, const wchar_t*> kNames[] = {
      {L"C:\\a\\pack.zip//inner.exe", L"C:\\a\\pack.zip//inner.exe"},
      {L"C:\\a\\pack.ZIP//inner.exe", L"C:\\a\\pack.ZIP//inner.exe"},
      {L"C:\\a\\pack.Rar//x", L"C:\\a\\pack.Rar//x"},
      {L"C:\\a\\pack.arj//x", L"C:\\a\\pack.arj//x"},
      {L"C:\\a\\pack.cab//x", L"C:\\a\\pack.cab//x"},
      {L"C:\\a\\setup.msi//x", L"C:\\a\\setup.msi//x"},
      {L"C:\\a\\notes.txt//stream", L"C:\\a\\notes.txt"},
      {L"C:\\a\\noext//stream", L"C:\\a\\noext"},
      {L"C:\\a\\packzip//x", L"C:\\a\\packzip"},  // no '.' before the three letters
      {L"http://example.test/a.zip", L"http://example.test/a.zip"},
      {L"ab//cd", L"ab//cd"},      // "//" at position 2
      {L"abcd//ef", L"abcd//ef"},  // at position 4
      {L"abcde//ef", L"abcde"},    // at position 5
      {L"a.zip//b", L"a.zip//b"},  // position 5, an archive
      {L"C:\\plain.exe", L"C:\\plain.exe"},
      {L"", L""},
      {L"C:\\a\\x.txt//one//two", L"C:\\a\\x.txt"},
  };
  for (const auto& c : kNames) EXPECT_EQ(std::wstring(c.second), CutDetectedObjectName(c.first)) << Narrow(c.first);
}

TEST(ProtocolNames, NameTheListedNumbersAndSpellTheOthers) {
  // Numbers without a name are spelled in decimal, even when they lie between named ones, as 4
  // does. The number is kept as an int so that a failure message prints 132 and not a character;
  // the cast is made only for the call.
  const std::pair<int, const wchar_t*> kProtocols[] = {
      {0, L"IP"},   {1, L"ICMP"},  {2, L"IGMP/RGMP"}, {3, L"GGP"}, {6, L"TCP"},           {9, L"IGRP"},
      {17, L"UDP"}, {47, L"GRE"},  {50, L"ESP"},      {51, L"AH"}, {53, L"Encrypted IP"}, {58, L"ICMPv6"},
      {4, L"4"},    {132, L"132"}, {255, L"255"},
  };
  for (const auto& c : kProtocols)
    EXPECT_EQ(std::wstring(c.second), ProtocolNumberToText(static_cast<uint8_t>(c.first))) << c.first;
}

}  // namespace

// The application-control receivers: start-log changes as single-item list
// changes, launch verdicts as the agent's launch events.
#include <gtest/gtest.h>

#include "tests/connector/network_lists/receivers_fixture.h"

namespace {

using qvr::test::Published;

using StartLogTest = qvr::test::ReceiverTest<app_ctrl::AppStartLogEventReciever>;
using VerdictTest = qvr::test::ReceiverTest<app_ctrl::ApplicationControlEventReciever>;

// Pairs a receiver method with the event type it must publish. The three methods share one
// signature, so a single loop can call them through the member pointer.
struct StartLogCase {
  ruk::result_t (app_ctrl::AppStartLogEventReciever::*method)(const uint64_t&);
  const wchar_t* type;
};
const StartLogCase kStartLogEvents[] = {
    {&app_ctrl::AppStartLogEventReciever::OnRecordAdded, L"NLST: ItemAdded"},
    {&app_ctrl::AppStartLogEventReciever::OnRecordModified, L"NLST: ItemModified"},
    {&app_ctrl::AppStartLogEventReciever::OnRecordDeleted, L"NLST: ItemDeleted"},
};

// The record id becomes the item id as 16 lower-case hexadecimal digits, so 0x0123456789ABCDEF
// keeps its leading zero. Comparing the whole list of events proves that one call publishes
// exactly one.
TEST_F(StartLogTest, EachChangeIsOneSingleItemEvent) {
  for (const StartLogCase& c : kStartLogEvents) {
    // Without this the second round would find the first round's event in the list as well.
    notifier_.Clear();
    EXPECT_EQ(0, (receiver_.get()->*c.method)(0x0123456789ABCDEFull));
    EXPECT_EQ((std::vector<Published>{{c.type, L"ListName=s:AppControl; ListItemId=s:0123456789abcdef"}}), Events());
  }
}

TEST_F(StartLogTest, WithoutANotifierEachAnswersNotInitializedAndPublishesNothing) {
  // Takes the notifier away from the receiver while the fixture keeps its own, so an event sent in
  // spite of this would still be seen by Events() below.
  receiver_->SetNotifier(nullptr);
  for (const StartLogCase& c : kStartLogEvents)
    EXPECT_EQ(static_cast<ruk::result_t>(0x8000006B), (receiver_.get()->*c.method)(1));
  EXPECT_TRUE(Events().empty());
}

TEST_F(StartLogTest, AnEventTheAgentRefusesIsReportedAndAnswered) {
  // From here the notifier raises error 1182 when an event is published. The receiver has to catch
  // it and answer with a result code, since an exception leaving OnRecordAdded would fail the
  // test.
  notifier_.ThrowFromSlot(8, 1182);
  EXPECT_EQ(static_cast<ruk::result_t>(0x80000040), receiver_->OnRecordAdded(1));
  // The one event shows that the receiver did reach the notifier, which noted the call although it
  // then refused it.
  EXPECT_EQ(1u, Events().size());
  const std::vector<std::string> traces = TraceTexts();
  ASSERT_FALSE(traces.empty());
  // A find result of 0 means the trace begins with this text. What follows is the text of the
  // refusal, which is left open.
  EXPECT_EQ(0u, traces.back().find("300 CON\tapp_ctrl::AppStartLogEventReciever: the agent refused the event: "));
}

// A launch record and context that live as the product's would.
struct Launch {
  // The SID and the GUID are the parts that tests vary, and the SID may be null. The id 0x1f and
  // the path are fixed, which is why the expected texts below share 000000000000001f and
  // C:\app.exe.
  Launch(const wchar_t* sid, const wchar_t* guid) {
    record.id = 0x1f;
    record.text = L"C:\\app.exe";
    record.userSid = sid;
    context.guidText = guid;
  }
  app_ctrl::AppLaunchRecord record;
  app_ctrl::AppVerdictContext context;
};

// In the events the dashes are gone and the letters keep their upper case, giving 32 characters.
constexpr wchar_t kGuid[] = L"00112233-4455-6677-8899-AABBCCDDEEFF";
constexpr wchar_t kAdmins[] = L"S-1-5-32-544";
// The bytes of the SID above in hexadecimal: revision 01, two sub-authorities 02, authority
// 000000000005, then 32 as 20000000 and 544 (0x220) as 20020000, both with the low byte first.
const std::wstring kAdminsAccount = L"WIN-SID-01020000000000052000000020020000";

struct VerdictCase {
  uint32_t verdict;
  const wchar_t* type;
};
// Verdict 1 is missing because an allowed launch has a different set of attributes and its own
// test. With the top bit set, 1 and 2 become the tested forms of allow and deny.
const VerdictCase kOtherVerdicts[] = {
    {2, L"GNRL_EV_APPLICATION_LAUNCH_DENIED"},
    {0x80000001u, L"GNRL_EV_APP_LAUNCH_TESTED_ALLOW"},
    {0x80000002u, L"GNRL_EV_APP_LAUNCH_TESTED_DENIED"},
};

// The texts are compared in publishing order, in which PARAM_3 with the GUID comes last, after
// PARAM_5. Sorting the attributes by number would break this.
TEST_F(VerdictTest, DeniedAndTestedLaunchesCarryTheirAttributesInOrder) {
  const Launch launch(kAdmins, kGuid);
  for (const VerdictCase& c : kOtherVerdicts) {
    notifier_.Clear();
    EXPECT_EQ(0, receiver_->OnLaunchVerdict(launch.record, launch.context, c.verdict));
    EXPECT_EQ((std::vector<Published>{
                  {c.type, L"GNRL_EA_PARAM_1=s:000000000000001f; GNRL_EA_PARAM_2=s:C:\\app.exe; GNRL_EA_PARAM_4=s:" +
                               kAdminsAccount +
                               L"; GNRL_EA_PARAM_5=i:2; GNRL_EA_PARAM_3=s:00112233445566778899AABBCCDDEEFF"}}),
              Events());
  }
}

// The allowed event uses the same attribute numbers for other things: PARAM_2 is a time here and
// the path moves to PARAM_6, while in the denied event PARAM_2 is the path. No GUID is sent.
TEST_F(VerdictTest, AnAllowedLaunchCarriesTheTimeAndTheText) {
  const Launch launch(kAdmins, kGuid);
  EXPECT_EQ(0, receiver_->OnLaunchVerdict(launch.record, launch.context, 1));
  // The raw calls are read instead of Events(), because the expected text needs the time recorded
  // with the call.
  const auto calls = notifier_.CallsOf("PublishEvent");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(L"GNRL_EV_APPLICATION_LAUNCHED", calls[0].text);
  // The expected time is taken from the published event itself, so the attribute must agree with
  // the event's own time and the test does not depend on a clock.
  EXPECT_EQ(L"GNRL_EA_PARAM_1=s:000000000000001f; GNRL_EA_PARAM_2=t:" + std::to_wstring(calls[0].time.sec) +
                L"; GNRL_EA_PARAM_3=i:1; GNRL_EA_PARAM_4=s:" + kAdminsAccount +
                L"; GNRL_EA_PARAM_5=i:2; GNRL_EA_PARAM_6=s:C:\\app.exe",
            qvr::test::ParamsText(calls[0].params.get()));
}

// A SID without an account does not stop the event: it goes out with an empty account and kind 1.
// The GUID is handled on its own, as the second launch shows, where a null SID leaves a good GUID
// intact.
TEST_F(VerdictTest, ASidThatDoesNotConvertOrIsNullGivesAnEmptyAccountOfKindOne) {
  const Launch bad(L"not a sid", L"00112233-4455-6677-8899-AABBCCDDEEF");  // and a 35-character GUID
  const Launch null(nullptr, kGuid);
  for (const Launch* launch : {&bad, &null}) {
    notifier_.Clear();
    EXPECT_EQ(0, receiver_->OnLaunchVerdict(launch->record, launch->context, 2));
    // The GUID that is one character short becomes 32 zeros, whereas the launch with the null SID
    // keeps its real one.
    const std::wstring guid =
        launch == &bad ? L"00000000000000000000000000000000" : L"00112233445566778899AABBCCDDEEFF";
    EXPECT_EQ((std::vector<Published>{{L"GNRL_EV_APPLICATION_LAUNCH_DENIED",
                                       L"GNRL_EA_PARAM_1=s:000000000000001f; GNRL_EA_PARAM_2=s:C:\\app.exe; "
                                       L"GNRL_EA_PARAM_4=s:; GNRL_EA_PARAM_5=i:1; GNRL_EA_PARAM_3=s:" +
                                           guid}}),
              Events());
  }
}

// Verdicts 3 and 0 are refused with a result of their own while a notifier is set. Once it is
// gone, verdict 3 gives the not-initialized result like the known ones, so the notifier is checked
// before the verdict.
TEST_F(VerdictTest, AnUnknownVerdictIsNotMatchedAndNoNotifierIsNotInitialized) {
  const Launch launch(kAdmins, kGuid);
  EXPECT_EQ(static_cast<ruk::result_t>(0x8000004A), receiver_->OnLaunchVerdict(launch.record, launch.context, 3));
  EXPECT_EQ(static_cast<ruk::result_t>(0x8000004A), receiver_->OnLaunchVerdict(launch.record, launch.context, 0));
  receiver_->SetNotifier(nullptr);
  for (uint32_t verdict : {1u, 2u, 3u, 0x80000001u})
    EXPECT_EQ(static_cast<ruk::result_t>(0x8000006B),
              receiver_->OnLaunchVerdict(launch.record, launch.context, verdict))
        << verdict;
  // The list was not cleared in between, so this covers the unmatched verdicts above as well.
  EXPECT_TRUE(Events().empty());
}

TEST_F(VerdictTest, ALaunchEventTheAgentRefusesIsReportedAndAnswered) {
  const Launch launch(kAdmins, kGuid);
  notifier_.ThrowFromSlot(8, 1182);
  // The refusal raised by the notifier comes back as the same result the start-log receiver gives,
  // and the trace below differs from that one in the class name alone.
  EXPECT_EQ(static_cast<ruk::result_t>(0x80000040), receiver_->OnLaunchVerdict(launch.record, launch.context, 2));
  const std::vector<std::string> traces = TraceTexts();
  ASSERT_FALSE(traces.empty());
  EXPECT_EQ(0u,
            traces.back().find("300 CON\tapp_ctrl::ApplicationControlEventReciever: the agent refused the event: "));
}

}  // namespace

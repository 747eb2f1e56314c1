// The attributes of known product events as the agent receives them: one
// table of product events over CProductConnector::PublishEvent (type, every
// value with its type in order, time, sent or not), and the small rules the
// table relies on (GUID texts, object-name cut, protocol names) on their own.
#include "connector/events/known_event_attributes.h"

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
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/trace_texts.h"

namespace {

using qvr::test::Ref;
using qvr::testbed::agent::NotifierCall;
using qvr::testbed::agent::RecordingNotifier;

constexpr uint64_t kEpoch = 6213559680000000000ull;
// 2026-01-01 00:00:00.456 as the product's event time.
constexpr uint64_t kEventTime = kEpoch + 1767225600ull * 100000000ull + 45600000ull;
// FILETIME of 2026-01-01 00:00:00.
constexpr uint64_t kFirstStart = 116444736000000000ull + 1767225600ull * 10000000ull;
constexpr uint64_t kAppId = 0x0123456789ABCDEFull;

constexpr wchar_t kBuiltinAdmins[] = L"S-1-5-32-544";
constexpr wchar_t kBuiltinAdminsAccount[] = L"WIN-SID-01020000000000052000000020020000";
constexpr wchar_t kGuid[] = L"00112233-4455-6677-8899-aabbCCDDEEFF";
constexpr wchar_t kGuidHex[] = L"00112233445566778899AABBCCDDEEFF";
constexpr wchar_t kZeroGuidHex[] = L"00000000000000000000000000000000";

// A value as the agent sees it: "NAME=s:text", "NAME=i:number" (int) or
// "NAME=t:seconds" (date-time).
std::vector<std::wstring> Describe(ZQPAR::Params* params) {
  std::vector<std::wstring> out;
  ZQSTD::TYWSTRARR names{nullptr, 0};
  params->GetValueNames(&names);
  for (unsigned long i = 0; i < names.count; ++i) {
    Ref<ZQPAR::Value> value;
    params->GetValue(names.items[i], value.out());
    std::wstring text = std::wstring(names.items[i]) + L"=";
    switch (value->GetType()) {
      case ZQPAR::STRING_T:
        text += L"s:" + std::wstring(static_cast<ZQPAR::StringValue*>(value.get())->GetValue());
        break;
      case ZQPAR::INT_T:
        text += L"i:" + std::to_wstring(static_cast<ZQPAR::IntValue*>(value.get())->GetValue());
        break;
      case ZQPAR::DATETIME_T:
        text += L"t:" + std::to_wstring(static_cast<ZQPAR::DateTimeValue*>(value.get())->GetValue());
        break;
      default:
        text += L"type " + std::to_wstring(value->GetType());
    }
    out.push_back(text);
  }
  ZQSTD_FreeArrayWSTR(&names);
  return out;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The detail a row's event carries, filled by the row.
using DetailFill = std::function<void(cProductEvent&)>;

template <class T>
DetailFill With(std::function<void(T&)> fill) {
  return [fill](cProductEvent& event) {
    T detail;
    fill(detail);
    ASSERT_TRUE(event.detail.assign(&detail));
  };
}

const DetailFill kNoDetail = [](cProductEvent&) {};

void Detected(cDetectObjectInfo& d, const wchar_t* name, uint32_t detectType) {
  d.m_strObjectName = name;
  d.m_strDetectName = L"EICAR-Test-File";
  d.m_strUserName = L"DOMAIN\\user";
  d.m_nDetectType = detectType;
}
DetailFill Detection(const wchar_t* name, uint32_t detectType, uint32_t objectStatus = 1, uint32_t flags = 0) {
  return With<cDetectObjectInfo>([=](cDetectObjectInfo& d) {
    Detected(d, name, detectType);
    d.m_nObjectStatus = objectStatus;
    d.flags = flags;
  });
}
std::vector<std::wstring> Detected(const wchar_t* name, const wchar_t* code) {
  return {std::wstring(L"GNRL_EA_PARAM_2=s:") + name, L"GNRL_EA_PARAM_5=s:EICAR-Test-File",
          L"GNRL_EA_PARAM_7=s:DOMAIN\\user", std::wstring(L"GNRL_EA_PARAM_8=s:") + code};
}

void Web(cWebEventDetail& d) {
  d.text1 = L"http://example.test/x";
  d.text2 = L"Blocked sites";
  d.text3 = L"DOMAIN\\user";
}
void Device(cDeviceEventDetail& d) {
  d.text1 = L"USB stick";
  d.text2 = L"USB\\VID_1234";
}
void Encryption(cEncryptionEventDetail& d, int32_t operation, int32_t disk) {
  d.operationType = operation;
  d.diskType = disk;
  d.text1 = L"C:\\secret.doc";
  d.text2 = L"E:";
  d.text3 = L"Encrypt all";
}
void Application(cAppControlEventDetail& d, const wchar_t* sid, const wchar_t* guid) {
  d.applicationId = kAppId;
  d.guidText = guid;
  d.applicationText = L"C:\\apps\\tool.exe";
  d.userSid = sid;
}

struct EventCase {
  const char* label;
  uint16_t id;
  DetailFill fill;
  bool sent;
  const wchar_t* type;
  const wchar_t* description;            // the "GNRL_EA_DESCRIPTION" expected
  std::vector<std::wstring> attributes;  // after the five base values, in order
  const char* failure = nullptr;         // the code traced when not sent
};

std::vector<std::wstring> BaseValues(const wchar_t* description) {
  return {L"GNRL_EA_ID=i:1907735613", L"GNRL_EA_SEVERITY=i:3", std::wstring(L"GNRL_EA_DESCRIPTION=s:") + description,
          L"event_type_display_name=s:Shown type", L"task_display_name=s:Shown task"};
}

const std::vector<EventCase>& EventCases() {
  static const std::vector<EventCase> cases = {
      {"virus found in a stream", 302, Detection(L"C:\\a\\notes.txt//stream", 1), true, L"GNRL_EV_VIRUS_FOUND",
       L"Event text", Detected(L"C:\\a\\notes.txt", L"60")},
      {"suspicious object inside a zip", 304, Detection(L"C:\\a\\pack.zip//inner.exe", 2), true,
       L"GNRL_EV_SUSPICIOUS_OBJECT_FOUND", L"Event text", Detected(L"C:\\a\\pack.zip//inner.exe", L"61")},
      {"object cured", 306, Detection(L"C:\\a\\noext//x", 3), true, L"GNRL_EV_OBJECT_CURED", L"Event text",
       Detected(L"C:\\a\\noext", L"62")},
      {"object deleted", 307, Detection(L"C:\\a.exe", 6), true, L"GNRL_EV_OBJECT_DELETED", L"Event text",
       Detected(L"C:\\a.exe", L"65")},
      {"object quarantined, type 4", 309, Detection(L"C:\\a.exe", 4), true, L"GNRL_EV_OBJECT_QUARANTINED",
       L"Event text", Detected(L"C:\\a.exe", L"0")},
      {"web object not cured", 312, Detection(L"http://example.test//y", 0), true, L"GNRL_EV_OBJECT_NOTCURED",
       L"Event text", Detected(L"http://example.test//y", L"0")},
      {"archive with a password, object type 10 without flag 4", 322, Detection(L"C:\\p.rar", 5, 10, 0x3), true,
       L"GNRL_EV_PASSWD_ARCHIVE_FOUND", L"Event text", Detected(L"C:\\p.rar", L"0")},
      {"object blocked, flag 4 on another object type", 331, Detection(L"C:\\b.exe", 1, 9, 0x4), true,
       L"GNRL_EV_OBJECT_BLOCKED", L"Event text", Detected(L"C:\\b.exe", L"60")},
      {"object type 10 with flag 4 is dropped",
       302,
       Detection(L"C:\\a.exe", 1, 10, 0x5),
       false,
       L"GNRL_EV_VIRUS_FOUND",
       nullptr,
       {},
       "0x8000004a"},
      {"detection without detail", 307, kNoDetail, false, L"GNRL_EV_OBJECT_DELETED", nullptr, {}, "0x80000046"},
      {"detection with a web detail",
       306,
       With<cWebEventDetail>(Web),
       false,
       L"GNRL_EV_OBJECT_CURED",
       nullptr,
       {},
       "0x80000046"},

      {"web blocked",
       752,
       With<cWebEventDetail>(Web),
       true,
       L"GNRL_EV_WEB_URL_BLOCKED",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:http://example.test/x", L"GNRL_EA_PARAM_2=s:DOMAIN\\user",
        L"GNRL_EA_PARAM_3=s:Blocked sites"}},
      {"web warning",
       753,
       With<cWebEventDetail>(Web),
       true,
       L"GNRL_EV_WEB_URL_WARNING",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:http://example.test/x", L"GNRL_EA_PARAM_2=s:DOMAIN\\user",
        L"GNRL_EA_PARAM_3=s:Blocked sites"}},
      {"web without detail", 752, kNoDetail, false, L"GNRL_EV_WEB_URL_BLOCKED", nullptr, {}, "0x800000d2"},
      {"web with a device detail",
       753,
       With<cDeviceEventDetail>(Device),
       false,
       L"GNRL_EV_WEB_URL_WARNING",
       nullptr,
       {},
       "0x800000d2"},

      {"attack over IPv4",
       651,
       With<cNetworkAttackDetail>([](cNetworkAttackDetail& d) {
         d.attackName = L"Port scan";
         d.protocol = 17;
         d.port = 8080;
         d.addressVersion = 4;
         d.ipv4Address = 0xC0A80001u;
         d.ipv6Address[0] = 0x11;  // not read for IPv4
       }),
       true,
       L"GNRL_EV_ATTACK_DETECTED",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:Port scan", L"GNRL_EA_PARAM_2=s:UDP", L"GNRL_EA_PARAM_4=s:8080",
        L"GNRL_EA_PARAM_3=s:3232235521"}},
      {"attack over IPv6 with an unlisted protocol",
       651,
       With<cNetworkAttackDetail>([](cNetworkAttackDetail& d) {
         d.attackName = L"Flood";
         d.protocol = 132;
         d.port = 65535;
         d.addressVersion = 6;
         d.ipv4Address = 7;  // not read for IPv6
         for (int i = 0; i < 16; ++i) d.ipv6Address[i] = static_cast<uint8_t>(i * 0x11 + (i == 0 ? 0x0A : 0));
       }),
       true,
       L"GNRL_EV_ATTACK_DETECTED",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:Flood", L"GNRL_EA_PARAM_2=s:132", L"GNRL_EA_PARAM_4=s:65535",
        L"GNRL_EA_PARAM_5=s:FFEEDDCCBBAA998877665544332211"
        L"0A"}},
      {"attack without detail", 651, kNoDetail, false, L"GNRL_EV_ATTACK_DETECTED", nullptr, {}, "0x80000046"},

      {"device plugged",
       805,
       With<cDeviceEventDetail>(Device),
       true,
       L"GNRL_EV_DEVCTRL_DEV_PLUGGED",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:USB\\VID_1234", L"GNRL_EA_PARAM_2=s:USB stick"}},
      {"device unplugged",
       806,
       With<cDeviceEventDetail>(Device),
       true,
       L"GNRL_EV_DEVCTRL_DEV_UNPLUGGED",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:USB\\VID_1234", L"GNRL_EA_PARAM_2=s:USB stick"}},
      {"device plug denied",
       807,
       With<cDeviceEventDetail>(Device),
       true,
       L"GNRL_EV_DEVCTRL_DEV_PLUG_DENIED",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:USB\\VID_1234", L"GNRL_EA_PARAM_2=s:USB stick"}},
      {"device without detail", 805, kNoDetail, true, L"GNRL_EV_DEVCTRL_DEV_PLUGGED", L"Event text", {}},
      {"device with a web detail",
       807,
       With<cWebEventDetail>(Web),
       true,
       L"GNRL_EV_DEVCTRL_DEV_PLUG_DENIED",
       L"Event text",
       {}},

      {"data access violation",
       940,
       With<cEncryptionEventDetail>([](cEncryptionEventDetail& d) { Encryption(d, 5, 9); }),
       true,
       L"GNRL_EV_ENCRYPTION_DATAACCESS_VIOLATION",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:E:", L"GNRL_EA_PARAM_2=s:C:\\secret.doc", L"GNRL_EA_PARAM_3=s:Encrypt all"}},
      {"data access violation without detail",
       940,
       kNoDetail,
       false,
       L"GNRL_EV_ENCRYPTION_DATAACCESS_VIOLATION",
       nullptr,
       {},
       "0x800000d2"},
      {"encryption error",
       912,
       With<cEncryptionEventDetail>([](cEncryptionEventDetail& d) { Encryption(d, 3, 2); }),
       true,
       L"GNRL_EV_ENCRYPTION_ERROR",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:E:", L"GNRL_EA_PARAM_2=s:1", L"GNRL_EA_PARAM_3=s:2"}},
      {"encryption error with a refused disk type",
       912,
       With<cEncryptionEventDetail>([](cEncryptionEventDetail& d) { Encryption(d, 2, 7); }),
       true,
       L"GNRL_EV_ENCRYPTION_ERROR",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:E:", L"GNRL_EA_PARAM_2=s:2"}},
      {"encryption error with a refused operation type",
       912,
       With<cEncryptionEventDetail>([](cEncryptionEventDetail& d) { Encryption(d, 0, 1); }),
       true,
       L"GNRL_EV_ENCRYPTION_ERROR",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:E:", L"GNRL_EA_PARAM_3=s:1"}},
      {"encryption error with a web detail",
       912,
       With<cWebEventDetail>(Web),
       false,
       L"GNRL_EV_ENCRYPTION_ERROR",
       nullptr,
       {},
       "0x800000d2"},

      {"launch denied",
       702,
       With<cAppControlEventDetail>([](cAppControlEventDetail& d) { Application(d, kBuiltinAdmins, kGuid); }),
       true,
       L"GNRL_EV_APPLICATION_LAUNCH_DENIED",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:0123456789abcdef", L"GNRL_EA_PARAM_2=s:C:\\apps\\tool.exe",
        std::wstring(L"GNRL_EA_PARAM_4=s:") + kBuiltinAdminsAccount, L"GNRL_EA_PARAM_5=i:2",
        std::wstring(L"GNRL_EA_PARAM_3=s:") + kGuidHex}},
      {"launch tested denied, SID text no SID, GUID of 35",
       703,
       With<cAppControlEventDetail>(
           [](cAppControlEventDetail& d) { Application(d, L"not a sid", L"00112233-4455-6677-8899-AABBCCDDEEF"); }),
       true,
       L"GNRL_EV_APP_LAUNCH_TESTED_DENIED",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:0123456789abcdef", L"GNRL_EA_PARAM_2=s:C:\\apps\\tool.exe", L"GNRL_EA_PARAM_4=s:",
        L"GNRL_EA_PARAM_5=i:1", std::wstring(L"GNRL_EA_PARAM_3=s:") + kZeroGuidHex}},
      {"launch tested allowed, GUID of 37",
       704,
       With<cAppControlEventDetail>(
           [](cAppControlEventDetail& d) { Application(d, kBuiltinAdmins, L"00112233-4455-6677-8899-AABBCCDDEEFF0"); }),
       true,
       L"GNRL_EV_APP_LAUNCH_TESTED_ALLOW",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:0123456789abcdef", L"GNRL_EA_PARAM_2=s:C:\\apps\\tool.exe",
        std::wstring(L"GNRL_EA_PARAM_4=s:") + kBuiltinAdminsAccount, L"GNRL_EA_PARAM_5=i:2",
        std::wstring(L"GNRL_EA_PARAM_3=s:") + kZeroGuidHex}},
      {"launch verdict without detail",
       702,
       kNoDetail,
       false,
       L"GNRL_EV_APPLICATION_LAUNCH_DENIED",
       nullptr,
       {},
       "0x80000046"},
      {"launched with its start record",
       701,
       With<cAppControlEventDetail>([](cAppControlEventDetail& d) { Application(d, kBuiltinAdmins, kGuid); }),
       true,
       L"GNRL_EV_APPLICATION_LAUNCHED",
       L"Event text",
       {L"GNRL_EA_PARAM_1=s:0123456789abcdef", std::wstring(L"GNRL_EA_PARAM_4=s:") + kBuiltinAdminsAccount,
        L"GNRL_EA_PARAM_5=i:2", L"GNRL_EA_PARAM_6=s:C:\\apps\\tool.exe", L"GNRL_EA_PARAM_2=t:1767225600",
        L"GNRL_EA_PARAM_3=i:7"}},
      {"launched without its start record",
       701,
       With<cAppControlEventDetail>([](cAppControlEventDetail& d) {
         Application(d, kBuiltinAdmins, kGuid);
         d.applicationId = 42;
       }),
       false,
       L"GNRL_EV_APPLICATION_LAUNCHED",
       nullptr,
       {},
       "0x80000046"},
      {"launched without detail", 701, kNoDetail, false, L"GNRL_EV_APPLICATION_LAUNCHED", nullptr, {}, "0x80000046"},

      {"application control request",
       706,
       With<cAppControlEventDetail>([](cAppControlEventDetail& d) { Application(d, kBuiltinAdmins, kGuid); }),
       true,
       L"GNRL_EV_AC_USER_REQUEST",
       L"Please allow tool.exe",
       {L"GNRL_EA_PARAM_1=s:0123456789abcdef", L"GNRL_EA_PARAM_2=s:C:\\apps\\tool.exe"}},
      {"device control request",
       804,
       With<cDeviceEventDetail>(Device),
       true,
       L"GNRL_EV_DC_USER_REQUEST",
       L"Please allow tool.exe",
       {L"GNRL_EA_PARAM_1=s:USB\\VID_1234", L"GNRL_EA_PARAM_2=s:USB stick"}},
      {"web control request",
       755,
       With<cWebEventDetail>(Web),
       true,
       L"GNRL_EV_WC_USER_REQUEST",
       L"Please allow tool.exe",
       {L"GNRL_EA_PARAM_1=s:http://example.test/x", L"GNRL_EA_PARAM_2=s:DOMAIN\\user"}},
      {"application control request without detail",
       706,
       With<cWebEventDetail>(Web),
       false,
       L"GNRL_EV_AC_USER_REQUEST",
       nullptr,
       {},
       "0x80000046"},
      {"device control request without detail",
       804,
       kNoDetail,
       false,
       L"GNRL_EV_DC_USER_REQUEST",
       nullptr,
       {},
       "0x80000046"},
      {"web control request without detail",
       755,
       kNoDetail,
       false,
       L"GNRL_EV_WC_USER_REQUEST",
       nullptr,
       {},
       "0x80000046"},

      {"an id without a name", 1234, With<cWebEventDetail>(Web), true, L"000004d2", L"Event text", {}},
  };
  return cases;
}

class KnownEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_ = VdTestControl();
    velda::testbed::AppStartEntry entry;
    entry.id = kAppId;
    entry.fileName = L"tool.exe";
    entry.firstStartTime = kFirstStart;
    entry.value336 = 99;              // the value between is not read
    entry.value344 = 0x500000007ull;  // only its low 32 bits are sent
    framework_->AppStartLog()->SetStartRecord(entry);
    link_.InitProductConnector(&notifier_);
    framework_->ClearTraceLines();
  }

  // An event owned by the test; its texts and detail on the framework heap.
  struct Event {
    Event() {
      record->eventTime = kEventTime;
      record->severity = 2;
      record->description = L"Event text";
      record->requestText = L"Please allow tool.exe";
      record->eventTypeDisplayName = L"Shown type";
      record->taskDisplayName = L"Shown task";
    }
    cProductEvent* operator->() { return record; }
    cProductEvent value;
    cProductEvent* record = &value;
  };

  std::vector<std::string> TraceTexts() { return qvr::test::TraceTexts(framework_); }

  qvr::test::BoundFramework bound_;
  velda::testbed::Control* framework_ = nullptr;
  RecordingNotifier notifier_;
  CProductConnector link_;
};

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
      const std::string expected =
          "300 CON\tCProductConnector::PublishEvent "
          "couldn't fill the params for event " +
          Narrow(c.type) + " - error code is: " + c.failure;
      const std::vector<std::string> traces = TraceTexts();
      ASSERT_FALSE(traces.empty());
      EXPECT_EQ(expected, traces.back());
      continue;
    }
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(c.type, calls[0].text);
    ASSERT_TRUE(calls[0].hasTime);
    EXPECT_EQ(1767225600, calls[0].time.sec);
    EXPECT_EQ(456, calls[0].time.msec);
    std::vector<std::wstring> expected = BaseValues(c.description);
    expected.insert(expected.end(), c.attributes.begin(), c.attributes.end());
    EXPECT_EQ(expected, Describe(calls[0].params.get()));
  }
}

TEST_F(KnownEventTest, AMissingOrWrongDetailLeavesTheParamsAsTheyWere) {
  for (const EventCase& c : EventCases()) {
    if (c.sent) continue;
    // A launch keeps what it wrote before the start log was asked.
    if (std::string(c.label) == "launched without its start record") continue;
    SCOPED_TRACE(c.label);
    Event event;
    event->eventId = c.id;
    c.fill(*event.record);
    Ref<ZQPAR::Params> params;
    ZQPAR_CreateParams(params.out());
    EXPECT_NE(kKnownEventAttributesWritten, PackParamsForKnownEvent(params.get(), event.record, c.type));
    EXPECT_TRUE(Describe(params.get()).empty());
  }
}

TEST_F(KnownEventTest, APublishedDetectionGivesUpItsObjectNameAndADroppedOneKeepsIt) {
  const std::pair<uint32_t, bool> kObjects[] = {{1, true}, {10, false}};  // object type, sent
  for (const auto& object : kObjects) {
    Event event;
    event->eventId = 302;
    Detection(L"C:\\a.exe", 1, object.first, 0x4)(*event.record);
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
  EXPECT_EQ(kKnownEventInvalidArgument, PackParamsForKnownEvent(nullptr, nullptr, L"unknown"));
  EXPECT_EQ(kNoKnownEventAttributes, PackParamsForKnownEvent(params.get(), event.record, L"unknown"));
  EXPECT_TRUE(Describe(params.get()).empty());
}

TEST_F(KnownEventTest, ARefusedCodeTextIsTracedAndTheRestIsSent) {
  Event event;
  event->eventId = 912;
  With<cEncryptionEventDetail>([](cEncryptionEventDetail& d) { Encryption(d, 4, 0); })(*event.record);

  ASSERT_TRUE(link_.PublishEvent(event.record));

  const std::vector<NotifierCall> calls = notifier_.CallsOf("PublishEvent");
  ASSERT_EQ(1u, calls.size());
  std::vector<std::wstring> expected = BaseValues(L"Event text");
  expected.push_back(L"GNRL_EA_PARAM_1=s:E:");
  EXPECT_EQ(expected, Describe(calls[0].params.get()));
  const std::vector<std::string> traces = TraceTexts();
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
    framework_->Fail(f.failingOp, f.result);
    Event event;
    event->eventId = 701;
    With<cAppControlEventDetail>([](cAppControlEventDetail& d) { Application(d, kBuiltinAdmins, kGuid); })(
        *event.record);
    Ref<ZQPAR::Params> params;
    ZQPAR_CreateParams(params.out());

    EXPECT_EQ(kKnownEventInvalidArgument,
              PackParamsForKnownEvent(params.get(), event.record, L"GNRL_EV_APPLICATION_LAUNCHED"));

    EXPECT_EQ((std::vector<std::wstring>{L"GNRL_EA_PARAM_1=s:0123456789abcdef",
                                         std::wstring(L"GNRL_EA_PARAM_4=s:") + kBuiltinAdminsAccount,
                                         L"GNRL_EA_PARAM_5=i:2", L"GNRL_EA_PARAM_6=s:C:\\apps\\tool.exe"}),
              Describe(params.get()));
    EXPECT_EQ(f.traces, TraceTexts());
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
  ZqmxstdControl()->FailNext(qvr::testbed::agent_sdk::Operation::ParamsSetValue, ZQSTDERR_NO_MEMORY);

  const qvr::test::CaughtError caught = qvr::test::Catch([&] { link_.PublishEvent(event.record); });

  EXPECT_TRUE(caught.thrown);
  EXPECT_EQ(ZQSTDERR_NO_MEMORY, caught.code);
  EXPECT_TRUE(notifier_.CallsOf("PublishEvent").empty());
  EXPECT_TRUE(TraceTexts().empty());
  ZqmxstdControl()->Reset();
}

TEST(DetectionEventTypes, AreExactlyTheEightDetectionNames) {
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

TEST(GuidText, ReadsExactly36CharactersIntoSixteenBytesInTextOrder) {
  const std::vector<uint8_t> kOrdered = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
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
  const std::pair<int, const wchar_t*> kProtocols[] = {
      {0, L"IP"},   {1, L"ICMP"},  {2, L"IGMP/RGMP"}, {3, L"GGP"}, {6, L"TCP"},           {9, L"IGRP"},
      {17, L"UDP"}, {47, L"GRE"},  {50, L"ESP"},      {51, L"AH"}, {53, L"Encrypted IP"}, {58, L"ICMPv6"},
      {4, L"4"},    {132, L"132"}, {255, L"255"},
  };
  for (const auto& c : kProtocols)
    EXPECT_EQ(std::wstring(c.second), ProtocolNumberToText(static_cast<uint8_t>(c.first))) << c.first;
}

}  // namespace

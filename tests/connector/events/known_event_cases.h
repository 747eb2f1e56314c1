// The table of known product events and what the agent receives for each:
// the event's id and detail, whether it is sent, its agent type, and every
// value with its type in order. Shared by the tests that publish events
// directly and those that deliver them as the product sends them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/records/event_detail_records.h"
#include "common/records/threat_records.h"
#include "connector/events/event_publishing.h"
#include "testbed/agent/recording_notifier.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test::known_events {

// The Unix epoch in event time units, 100000000 to the second. The 45600000 units that kEventTime
// adds to its whole seconds are 456 ms, which ExpectPublishedAsTheRowSays looks for.
inline constexpr uint64_t kEpoch = 6213559680000000000ull;
// 2026-01-01 00:00:00.456 as the product's event time.
inline constexpr uint64_t kEventTime = kEpoch + 1767225600ull * 100000000ull + 45600000ull;
// FILETIME of 2026-01-01 00:00:00.
inline constexpr uint64_t kFirstStart = 116444736000000000ull + 1767225600ull * 10000000ull;
// The leading zero digit is useful: the id is sent as 16 lowercase hex digits, "0123456789abcdef",
// and would lose a digit if it were not padded.
inline constexpr uint64_t kAppId = 0x0123456789ABCDEFull;

// The well-known SID of the built-in Administrators group, which has the same value on every
// Windows machine.
inline constexpr wchar_t kBuiltinAdmins[] = L"S-1-5-32-544";
// After the prefix come the bytes of the binary SID in hex: revision 01, two sub-authorities 02,
// authority 000000000005, then 32 as 20000000 and 544 (0x220) as 20020000, both low byte first.
inline constexpr wchar_t kBuiltinAdminsAccount[] = L"WIN-SID-01020000000000052000000020020000";
// Mixed case on purpose: the sent form, kGuidHex, is upper case throughout, has no dashes and
// keeps the order of the digits.
inline constexpr wchar_t kGuid[] = L"00112233-4455-6677-8899-aabbCCDDEEFF";
inline constexpr wchar_t kGuidHex[] = L"00112233445566778899AABBCCDDEEFF";
// Expected for a GUID text of the wrong length, which is sent as sixteen zero bytes and not left
// out.
inline constexpr wchar_t kZeroGuidHex[] = L"00000000000000000000000000000000";

// A value as the agent sees it: "NAME=s:text", "NAME=i:number" (int) or
// "NAME=t:seconds" (date-time).
inline std::vector<std::wstring> Describe(ZQPAR::Params* params) {
  // Each value becomes one string in the order the Params list them, so comparing two vectors
  // finds a missing, extra, misplaced or wrongly typed value at once.
  std::vector<std::wstring> out;
  ZQSTD::TYWSTRARR names{nullptr, 0};
  params->GetValueNames(&names);
  for (unsigned long i = 0; i < names.count; ++i) {
    Ref<ZQPAR::Value> value;
    params->GetValue(names.items[i], value.out());
    std::wstring text = std::wstring(names.items[i]) + L"=";
    // The letter before the colon keeps types apart: the text "2" gives s:2 and the number 2 gives
    // i:2, so a code sent with the wrong type does not match.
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
        // A value of another type is kept with its type number, so it shows up as a mismatch
        // instead of disappearing.
        text += L"type " + std::to_wstring(value->GetType());
    }
    out.push_back(text);
  }
  // Freed only after the loop, since the names in the array are used to look up each value.
  ZQSTD_FreeArrayWSTR(&names);
  return out;
}

// Copies character by character, which keeps the text only where each character fits a char. The
// names and labels passed here are plain ASCII.
inline std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The detail a row's event carries, filled by the row.
using DetailFill = std::function<void(cProductEvent&)>;

// Makes a row's filler for one type of detail record. The type is chosen apart from the event id,
// which is how the table builds events with the wrong detail, such as a web detail on a cured
// object.
template <class T>
inline DetailFill With(std::function<void(T&)> fill) {
  // The filler is captured by value, because the returned function is kept in the table and called
  // long after With has returned.
  return [fill](cProductEvent& event) {
    T detail;
    fill(detail);
    // A failed ASSERT leaves only this lambda, which is why it must return void. The test that
    // called it records the failure and goes on.
    ASSERT_TRUE(event.detail.assign(&detail));
  };
}

// Leaves the event's detail as the record was constructed, for the rows about a missing detail.
inline const DetailFill kNoDetail = [](cProductEvent&) {};

// This overload fills the record; the other one with this name lists the values expected from it.
// The detection and user names are fixed in both and have to be changed together.
inline void Detected(cDetectObjectInfo& d, const wchar_t* name, uint32_t detectType) {
  d.m_strObjectName = name;
  d.m_strDetectName = L"EICAR-Test-File";
  d.m_strUserName = L"DOMAIN\\user";
  d.m_nDetectType = detectType;
}
// The defaults, object status 1 and no flags, describe a detection that is sent. Status 10
// together with flag 0x4 is the combination that is dropped. The lambda keeps the name as a
// pointer, so callers must pass text that lives as long as the program, as the literals in the
// table do.
inline DetailFill Detection(const wchar_t* name, uint32_t detectType, uint32_t objectStatus = 1, uint32_t flags = 0) {
  return With<cDetectObjectInfo>([=](cDetectObjectInfo& d) {
    Detected(d, name, detectType);
    d.m_nObjectStatus = objectStatus;
    d.flags = flags;
  });
}
// The code depends on the detection type: 1, 2, 3 and 6 are expected as 60, 61, 62 and 65, that is
// 59 plus the type, and the types 0, 4 and 5 as "0". It is sent as text, not as a number.
inline std::vector<std::wstring> Detected(const wchar_t* name, const wchar_t* code) {
  return {std::wstring(L"GNRL_EA_PARAM_2=s:") + name, L"GNRL_EA_PARAM_5=s:EICAR-Test-File",
          L"GNRL_EA_PARAM_7=s:DOMAIN\\user", std::wstring(L"GNRL_EA_PARAM_8=s:") + code};
}

// The attributes do not follow the order of the fields: text1 is sent as PARAM_1, text3 as PARAM_2
// and text2 as PARAM_3.
inline void Web(cWebEventDetail& d) {
  d.text1 = L"http://example.test/x";
  d.text2 = L"Blocked sites";
  d.text3 = L"DOMAIN\\user";
}
// Sent crosswise: text2 becomes PARAM_1 and text1 becomes PARAM_2.
inline void Device(cDeviceEventDetail& d) {
  d.text1 = L"USB stick";
  d.text2 = L"USB\\VID_1234";
}
// The two event types use this detail differently. A data access violation sends text2, text1 and
// text3 and ignores both numbers, so the table can give it disk type 9. An encryption error sends
// text2 and the codes for the two numbers, where operation 3 becomes "1" and operation 2 stays
// "2".
inline void Encryption(cEncryptionEventDetail& d, int32_t operation, int32_t disk) {
  d.operationType = operation;
  d.diskType = disk;
  d.text1 = L"C:\\secret.doc";
  d.text2 = L"E:";
  d.text3 = L"Encrypt all";
}
// The SID decides two attributes: a readable one gives the account text and 2 in PARAM_5, an
// unreadable one gives an empty text and 1.
inline void Application(cAppControlEventDetail& d, const wchar_t* sid, const wchar_t* guid) {
  d.applicationId = kAppId;
  d.guidText = guid;
  d.applicationText = L"C:\\apps\\tool.exe";
  d.userSid = sid;
}

struct EventCase {
  // Names the row in failure messages. The label "launched without its start record" is also
  // compared by text in known_event_attributes_test.cpp to skip that row, so renaming it here
  // means changing it there.
  const char* label;
  uint16_t id;
  DetailFill fill;
  bool sent;
  const wchar_t* type;
  // Null in rows that are not sent. BaseValues builds a string from it, so a row that is sent has
  // to set it.
  const wchar_t* description;            // the "GNRL_EA_DESCRIPTION" expected
  // The order is that of writing, not of the parameter numbers: an attack over IPv4 lists PARAM_4
  // before PARAM_3, and a launch verdict ends with PARAM_3.
  std::vector<std::wstring> attributes;  // after the five base values, in order
  // Every row with sent false has to set this, because RefusalTrace appends it to a string and a
  // null pointer there is undefined.
  const char* failure = nullptr;         // the code traced when not sent
};

// The values that come first in each published event, whatever its id. Severity 3 is the product's
// 2 after conversion, and the display names are the ones the publishing test puts in its event.
inline std::vector<std::wstring> BaseValues(const wchar_t* description) {
  return {L"GNRL_EA_ID=i:1907735613", L"GNRL_EA_SEVERITY=i:3", std::wstring(L"GNRL_EA_DESCRIPTION=s:") + description,
          L"event_type_display_name=s:Shown type", L"task_display_name=s:Shown task"};
}

// The table is built on the first call and then shared, so the reference stays valid for the whole
// run. The rows are const and the fillers write to the event passed in, so one test cannot change
// what the next one sees.
inline const std::vector<EventCase>& EventCases() {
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
         // The version selects the address field and the attribute: 4 sends ipv4Address as
         // PARAM_3, 6 sends the sixteen bytes as PARAM_5. The other field is filled with a
         // different value to show that it is not used.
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
         // Not among the named protocols, so it is sent as the text "132", whereas 17 in the row
         // above is sent as UDP.
         d.protocol = 132;
         d.port = 65535;
         d.addressVersion = 6;
         d.ipv4Address = 7;  // not read for IPv6
         // Gives the bytes 0A, 11, 22 and so on to FF (15 * 0x11 = 255). They are expected last
         // byte first, from FF down to 0A. All bytes differ, so a wrong order shows, and 0A shows
         // that a small byte keeps its leading zero.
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
         // Has to follow Application, which sets kAppId. The test's start log holds a record for
         // kAppId alone, so 42 is not found and the launch is refused with the same code as one
         // that has no detail.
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

// The trace of a row that is not sent.
inline std::string RefusalTrace(const EventCase& c) {
  // The whole line is compared, level 300 included. The type is printed as the agent would have
  // received it, and the code as the row's failure text.
  return "300 CON\tCProductConnector::PublishEvent couldn't fill the params for event " + Narrow(c.type) +
         " - error code is: " + c.failure;
}

// What the agent received for a row that is sent: its one event with the
// row's type, the table's time and every value in order.
inline void ExpectPublishedAsTheRowSays(const EventCase& c,
                                        const std::vector<qvr::testbed::agent::NotifierCall>& calls) {
  // This ASSERT and the one on the time leave only this helper; the calling test goes on with its
  // next row. They guard the reads of calls[0] and of its time.
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(c.type, calls[0].text);
  ASSERT_TRUE(calls[0].hasTime);
  EXPECT_EQ(1767225600, calls[0].time.sec);
  EXPECT_EQ(456, calls[0].time.msec);
  // Base values and the row's own attributes are joined into one list, so an attribute that slips
  // in between the base values or follows the last expected one also fails.
  std::vector<std::wstring> expected = BaseValues(c.description);
  expected.insert(expected.end(), c.attributes.begin(), c.attributes.end());
  EXPECT_EQ(expected, Describe(calls[0].params.get()));
}

}  // namespace qvr::test::known_events

/*
 * Turns a product event into the numbered GNRL_EA_ attributes of the agent's Params. The event
 * type text selects a packing function: detection types are tested first, then the rows of a
 * table. The function checks that the event's detail is of the record type it expects, writes the
 * attributes straight into the caller's Params and returns a code. Nothing is rolled back, so a
 * failure code can come with some attributes already set. The event is only read, except that
 * packing a detection empties the object name in its detail.
 */
#include "connector/product_link/known_event_attributes.h"

#include <cwchar>
#include <cwctype>
#include <exception>

#include "common/records/event_detail_records.h"
#include "common/records/framework_binding.h"
#include "common/records/threat_records.h"
#include "common/remote_helpers.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/encryption/fle_helpers.h"
#include "connector/list_sources/app_ctrl_helpers.h"
#include "connector/product_link/section_code_maps.h"
#include "sdk/agent/zqstd.h"

namespace {

// All of these are packed by PackDetection and are tested before kKnownEventTypes, so a row for
// one of them in that table would have no effect.
const wchar_t* const kDetectionTypes[] = {
    L"GNRL_EV_VIRUS_FOUND",        L"GNRL_EV_SUSPICIOUS_OBJECT_FOUND",
    L"GNRL_EV_OBJECT_NOTCURED",    L"GNRL_EV_PASSWD_ARCHIVE_FOUND",
    L"GNRL_EV_OBJECT_CURED",       L"GNRL_EV_OBJECT_DELETED",
    L"GNRL_EV_OBJECT_QUARANTINED", L"GNRL_EV_OBJECT_BLOCKED",
};

struct ProtocolName {
  uint8_t number;
  const wchar_t* name;
};
// Numbers without a row are not an error: ProtocolNumberToText writes them in decimal, so 6 gives
// "TCP" and 132 gives "132".
const ProtocolName kProtocols[] = {
    {0, L"IP"},   {1, L"ICMP"}, {2, L"IGMP/RGMP"}, {3, L"GGP"}, {6, L"TCP"},           {9, L"IGRP"},
    {17, L"UDP"}, {47, L"GRE"}, {50, L"ESP"},      {51, L"AH"}, {53, L"Encrypted IP"}, {58, L"ICMPv6"},
};

// CutDetectedObjectName compares these with exactly three lower-cased characters. An entry must
// therefore be three lower-case letters without the dot; a longer one would never match.
const wchar_t* const kArchiveExtensions[] = {L"zip", L"rar", L"arj", L"cab", L"msi"};

void SetString(ZQPAR::Params* params, const wchar_t* name, const wchar_t* text) {
  SdkPtr<ZQPAR::StringValue> value;
  ZQPAR::CreateValue(text, value.Receive());
  params->SetValue(name, value.get());
}

void SetString(ZQPAR::Params* params, const wchar_t* name, const cRecString& text) {
  SetString(params, name, text.c_str());
}

// The text is passed on as a pointer to its first character, so it ends at the first null
// character even if the string is longer.
void SetString(ZQPAR::Params* params, const wchar_t* name, const std::wstring& text) {
  SetString(params, name, text.c_str());
}

void SetInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  SdkPtr<ZQPAR::IntValue> value;
  ZQPAR::CreateValue(number, value.Receive());
  params->SetValue(name, value.get());
}

// `seconds` is Unix time: the one caller converts its file time before the call.
void SetDateTime(ZQPAR::Params* params, const wchar_t* name, long seconds) {
  SdkPtr<ZQPAR::DateTimeValue> value;
  ZQPAR::CreateValue(seconds, value.Receive());
  params->SetValue(name, value.get());
}

// The event's detail when it is a record of type T; else null.
template <class T>
T* DetailOf(const cProductEvent& event) {
  // A missing detail and one of another type both give null, so callers need a single test. The
  // result is not const although the event is, and PackDetection relies on that to clear the
  // object name.
  cSerializable* detail = event.detail.get();
  return detail != nullptr && detail->IsBasedOn(T::eSerId) ? static_cast<T*>(detail) : nullptr;
}

// 32 upper-case hexadecimal digits: the bytes from the last to the first,
// each high nibble first.
std::wstring Ipv6AddressToText(const uint8_t (&address)[16]) {
  // With address[15] = 0x20 and address[14] = 0x01 the text starts with "2001". There are no
  // colons and zeros are not shortened, so the length is the same for each address.
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text;
  for (int i = 15; i >= 0; --i) {
    text += kDigits[address[i] >> 4];
    text += kDigits[address[i] & 0x0F];
  }
  return text;
}

struct Account {
  std::wstring id;
  int32_t kind = 1;
};

// The agent's account of the detail's user; an empty id and kind 1 when
// the SID text does not convert.
Account AccountOf(const cAppControlEventDetail& detail) {
  Account account;
  app_ctrl::StringSidToAccountId(detail.userSid.c_str(), account.id, account.kind);
  return account;
}

int32_t PackDetection(ZQPAR::Params* params, const cProductEvent& event) {
  cDetectObjectInfo* detail = DetailOf<cDetectObjectInfo>(event);
  if (detail == nullptr) return kKnownEventInvalidArgument;
  // Both conditions must hold: status 10 with flags 6 is dropped, since 6 contains the bit 4,
  // while status 10 with flags 3 is packed. The test comes before the first attribute, so a
  // dropped event leaves the Params untouched.
  if (detail->m_nObjectStatus == 10 && (detail->flags & 4) != 0) return kKnownEventDropped;
  // Has to run before the name is cleared below. Packing the same event again would publish an
  // empty name.
  SetString(params, L"GNRL_EA_PARAM_2", CutDetectedObjectName(detail->m_strObjectName.c_str()));
  SetString(params, L"GNRL_EA_PARAM_5", detail->m_strDetectName);
  SetString(params, L"GNRL_EA_PARAM_7", detail->m_strUserName);
  SetString(params, L"GNRL_EA_PARAM_8", std::to_wstring(DetectionTypeToAgentCode(detail->m_nDetectType)));
  // Emptied once published, as the product expects; nothing else of its
  // record is changed.
  detail->m_strObjectName.clear();
  return kKnownEventAttributesWritten;
}

// The order is crossed on purpose of the attribute numbers: text3 goes to PARAM_2 and text2 to
// PARAM_3. PackWebControlRequest uses the same places for text1 and text3.
int32_t PackWebEvent(ZQPAR::Params* params, const cProductEvent& event) {
  const cWebEventDetail* detail = DetailOf<cWebEventDetail>(event);
  if (detail == nullptr) return kKnownEventDetailMissing;
  SetString(params, L"GNRL_EA_PARAM_1", detail->text1);
  SetString(params, L"GNRL_EA_PARAM_2", detail->text3);
  SetString(params, L"GNRL_EA_PARAM_3", detail->text2);
  return kKnownEventAttributesWritten;
}

int32_t PackNetworkAttack(ZQPAR::Params* params, const cProductEvent& event) {
  const cNetworkAttackDetail* detail = DetailOf<cNetworkAttackDetail>(event);
  if (detail == nullptr) return kKnownEventInvalidArgument;
  SetString(params, L"GNRL_EA_PARAM_1", detail->attackName);
  SetString(params, L"GNRL_EA_PARAM_2", ProtocolNumberToText(detail->protocol));
  SetString(params, L"GNRL_EA_PARAM_4", std::to_wstring(detail->port));
  // Only one of the two address attributes is set. Version 4 goes to PARAM_3 as one decimal
  // number, not in dotted form; any other version is treated as IPv6 and goes to PARAM_5 as
  // hexadecimal text.
  if (detail->addressVersion == 4) {
    SetString(params, L"GNRL_EA_PARAM_3", std::to_wstring(detail->ipv4Address));
  } else {
    SetString(params, L"GNRL_EA_PARAM_5", Ipv6AddressToText(detail->ipv6Address));
  }
  return kKnownEventAttributesWritten;
}

int32_t PackDeviceEvent(ZQPAR::Params* params, const cProductEvent& event) {
  const cDeviceEventDetail* detail = DetailOf<cDeviceEventDetail>(event);
  // The code for a missing detail differs between the packing functions. Here it is the same one
  // an unknown event type gets, while PackDeviceControlRequest returns kKnownEventInvalidArgument
  // for the same record type. Keep the codes apart when merging these functions.
  if (detail == nullptr) return kNoKnownEventAttributes;
  SetString(params, L"GNRL_EA_PARAM_1", detail->text2);
  SetString(params, L"GNRL_EA_PARAM_2", detail->text1);
  return kKnownEventAttributesWritten;
}

// The first two texts change places: text2 goes to PARAM_1 and text1 to PARAM_2, as in the device
// events.
int32_t PackEncryptionViolation(ZQPAR::Params* params, const cProductEvent& event) {
  const cEncryptionEventDetail* detail = DetailOf<cEncryptionEventDetail>(event);
  if (detail == nullptr) return kKnownEventDetailMissing;
  SetString(params, L"GNRL_EA_PARAM_1", detail->text2);
  SetString(params, L"GNRL_EA_PARAM_2", detail->text1);
  SetString(params, L"GNRL_EA_PARAM_3", detail->text3);
  return kKnownEventAttributesWritten;
}

// A code the agent has no text for costs its attribute, never the event.
template <class ToText>
void SetCodeText(ZQPAR::Params* params, const wchar_t* name, ToText toText, int32_t code) {
  // Each call has its own try block, so an operation type without a text still lets the disk type
  // be written, and the other way round.
  try {
    SetString(params, name, toText(code));
  } catch (const std::exception& e) {
    Trace(g_root, 400, "CON\tPackParamsForKnownEvent. Exception occured: %s", e.what());
  }
}

int32_t PackEncryptionError(ZQPAR::Params* params, const cProductEvent& event) {
  const cEncryptionEventDetail* detail = DetailOf<cEncryptionEventDetail>(event);
  if (detail == nullptr) return kKnownEventDetailMissing;
  SetString(params, L"GNRL_EA_PARAM_1", detail->text2);
  SetCodeText(params, L"GNRL_EA_PARAM_2", &fle_helpers::operationTypeToText, detail->operationType);
  SetCodeText(params, L"GNRL_EA_PARAM_3", &fle_helpers::diskTypeToText, detail->diskType);
  return kKnownEventAttributesWritten;
}

// Writes what the event itself carries first, then looks up the application's start record for
// PARAM_2 and PARAM_3. If the lookup fails the result is kKnownEventInvalidArgument, although
// PARAM_1 and possibly PARAM_4 to PARAM_6 are already in the Params.
int32_t PackApplicationLaunched(ZQPAR::Params* params, const cProductEvent& event) {
  const cAppControlEventDetail* detail = DetailOf<cAppControlEventDetail>(event);
  if (detail == nullptr) return kKnownEventInvalidArgument;
  SetString(params, L"GNRL_EA_PARAM_1", Uint64ToHex16(detail->applicationId));

  app_ctrl::AppStartRecord record;
  ruk::result_t read = kKnownEventInvalidArgument;
  // The block covers the account, the locator and the log, because the two exception types caught
  // below are handled alike: traced and turned into the failure code. Other exceptions pass to the
  // caller.
  try {
    const Account account = AccountOf(*detail);
    SetString(params, L"GNRL_EA_PARAM_4", account.id);
    SetInt(params, L"GNRL_EA_PARAM_5", account.kind);
    SetString(params, L"GNRL_EA_PARAM_6", detail->applicationText);
    const ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
    const ruk::objptr_t<app_ctrl::IApplicationStartLog> log = app_ctrl_api::GetAppStartLog(locator.get());
    read = log->GetStartRecord(detail->applicationId, &record);
  } catch (const app_ctrl_api::AppControlException& e) {
    TraceAppControlException(e);
    return kKnownEventInvalidArgument;
  } catch (const remote_api::VeldaException& e) {
    TraceVeldaException(e);
    return kKnownEventInvalidArgument;
  }
  // A negative result is a failure. The record is not read in that case, as its fields may not
  // have been filled.
  if (read < 0) return kKnownEventInvalidArgument;

  SetDateTime(params, L"GNRL_EA_PARAM_2", FileTimeToUnixTime(record.firstStartTime));
  // Goes through 32 unsigned bits to a signed long, so 0xFFFFFFFF is written as -1.
  SetInt(params, L"GNRL_EA_PARAM_3", static_cast<long>(static_cast<uint32_t>(record.value344)));
  return kKnownEventAttributesWritten;
}

// Serves three event types, for denied launches and for both test results; the attributes do not
// say which, only the event type does.
int32_t PackLaunchVerdict(ZQPAR::Params* params, const cProductEvent& event) {
  const cAppControlEventDetail* detail = DetailOf<cAppControlEventDetail>(event);
  if (detail == nullptr) return kKnownEventInvalidArgument;
  SetString(params, L"GNRL_EA_PARAM_1", Uint64ToHex16(detail->applicationId));
  SetString(params, L"GNRL_EA_PARAM_2", detail->applicationText);
  const Account account = AccountOf(*detail);
  SetString(params, L"GNRL_EA_PARAM_4", account.id);
  SetInt(params, L"GNRL_EA_PARAM_5", account.kind);
  const std::array<uint8_t, 16> guid = ParseGuidText(detail->guidText);
  // The holder owns the text returned by the agent's function and has to live until SetString has
  // used it. The 16 bytes of the GUID become hexadecimal text for PARAM_3.
  SdkWString hex(ZQSTD_MakeHexDataW(guid.data(), static_cast<unsigned long>(guid.size())));
  SetString(params, L"GNRL_EA_PARAM_3", hex.get());
  return kKnownEventAttributesWritten;
}

int32_t PackAppControlRequest(ZQPAR::Params* params, const cProductEvent& event) {
  const cAppControlEventDetail* detail = DetailOf<cAppControlEventDetail>(event);
  if (detail == nullptr) return kKnownEventInvalidArgument;
  // The description comes from the event itself, not from its detail, as in the other two request
  // functions.
  SetString(params, L"GNRL_EA_DESCRIPTION", event.requestText);
  SetString(params, L"GNRL_EA_PARAM_1", Uint64ToHex16(detail->applicationId));
  SetString(params, L"GNRL_EA_PARAM_2", detail->applicationText);
  return kKnownEventAttributesWritten;
}

int32_t PackDeviceControlRequest(ZQPAR::Params* params, const cProductEvent& event) {
  const cDeviceEventDetail* detail = DetailOf<cDeviceEventDetail>(event);
  if (detail == nullptr) return kKnownEventInvalidArgument;
  SetString(params, L"GNRL_EA_DESCRIPTION", event.requestText);
  // Uses the same places as PackDeviceEvent, text2 before text1, with the user's request text
  // added as the description.
  SetString(params, L"GNRL_EA_PARAM_1", detail->text2);
  SetString(params, L"GNRL_EA_PARAM_2", detail->text1);
  return kKnownEventAttributesWritten;
}

int32_t PackWebControlRequest(ZQPAR::Params* params, const cProductEvent& event) {
  const cWebEventDetail* detail = DetailOf<cWebEventDetail>(event);
  if (detail == nullptr) return kKnownEventInvalidArgument;
  SetString(params, L"GNRL_EA_DESCRIPTION", event.requestText);
  SetString(params, L"GNRL_EA_PARAM_1", detail->text1);
  SetString(params, L"GNRL_EA_PARAM_2", detail->text3);
  return kKnownEventAttributesWritten;
}

using PackFunction = int32_t (*)(ZQPAR::Params*, const cProductEvent&);
// One row ties an event type to its packing function. To support another type, write a function
// with this signature and add a row. Types may share a function, as the three device events do.
struct KnownEventType {
  const wchar_t* type;
  PackFunction pack;
};

// In the order the types are tested; the first match decides.
const KnownEventType kKnownEventTypes[] = {
    {L"GNRL_EV_WEB_URL_BLOCKED", &PackWebEvent},
    {L"GNRL_EV_WEB_URL_WARNING", &PackWebEvent},
    {L"GNRL_EV_ATTACK_DETECTED", &PackNetworkAttack},
    {L"GNRL_EV_DEVCTRL_DEV_PLUGGED", &PackDeviceEvent},
    {L"GNRL_EV_DEVCTRL_DEV_PLUG_DENIED", &PackDeviceEvent},
    {L"GNRL_EV_DEVCTRL_DEV_UNPLUGGED", &PackDeviceEvent},
    {L"GNRL_EV_ENCRYPTION_DATAACCESS_VIOLATION", &PackEncryptionViolation},
    {L"GNRL_EV_ENCRYPTION_ERROR", &PackEncryptionError},
    {L"GNRL_EV_APPLICATION_LAUNCHED", &PackApplicationLaunched},
    {L"GNRL_EV_APPLICATION_LAUNCH_DENIED", &PackLaunchVerdict},
    {L"GNRL_EV_APP_LAUNCH_TESTED_ALLOW", &PackLaunchVerdict},
    {L"GNRL_EV_APP_LAUNCH_TESTED_DENIED", &PackLaunchVerdict},
    {L"GNRL_EV_AC_USER_REQUEST", &PackAppControlRequest},
    {L"GNRL_EV_DC_USER_REQUEST", &PackDeviceControlRequest},
    {L"GNRL_EV_WC_USER_REQUEST", &PackWebControlRequest},
};

}  // namespace

// Compares the whole text and is case-sensitive, so a type that merely starts with one of the
// names does not count.
bool IsDetectionEventType(const std::wstring& eventType) {
  for (const wchar_t* type : kDetectionTypes) {
    if (eventType == type) return true;
  }
  return false;
}

std::array<uint8_t, 16> ParseGuidText(const cRecString& text) { return app_ctrl::ParseGuid(text.c_str()); }

// Cuts the part after the first "//" from an object name unless the file before it is a listed
// archive. "C:\a\run.exe//data" becomes "C:\a\run.exe", while "C:\a\pack.zip//run.exe" is returned
// whole, so the name of the file inside the archive is kept.
std::wstring CutDetectedObjectName(const std::wstring& name) {
  const size_t p = name.find(L"//");
  if (p == std::wstring::npos || p <= 4 || name[p - 1] == L':') return name;
  std::wstring extension = name.substr(p - 3, 3);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  // The dot is required, so "unzip//x" does not pass for an archive: its last three letters are
  // "zip", but the character before them is "n", and it is cut to "unzip".
  if (name[p - 4] == L'.') {
    for (const wchar_t* archive : kArchiveExtensions) {
      if (extension == archive) return name;
    }
  }
  return name.substr(0, p);
}

std::wstring ProtocolNumberToText(uint8_t protocol) {
  for (const ProtocolName& entry : kProtocols) {
    if (entry.number == protocol) return entry.name;
  }
  return std::to_wstring(protocol);
}

// A null argument is refused before the type is looked at. A type found in neither list returns
// kNoKnownEventAttributes with the Params unchanged, which the caller can tell from an event that
// was packed or dropped.
int32_t PackParamsForKnownEvent(ZQPAR::Params* params, const cProductEvent* event, const std::wstring& eventType) {
  if (params == nullptr || event == nullptr) return kKnownEventInvalidArgument;
  if (IsDetectionEventType(eventType)) return PackDetection(params, *event);
  for (const KnownEventType& known : kKnownEventTypes) {
    if (eventType == known.type) return known.pack(params, *event);
  }
  return kNoKnownEventAttributes;
}

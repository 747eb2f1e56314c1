// The attributes the agent expects of known product events: the numbered
// "GNRL_EA_PARAM_1" to "GNRL_EA_PARAM_8" that describe the object of an
// event (the detected object and threat, the attacking address, the device, the web address, the
// application, the encrypted disk), and for user requests the request text
// in place of the description. PackParamsForKnownEvent chooses them by the
// agent event type name, takes them from the event's detail record and
// answers whether the event is sent at all; the detail of a detection loses
// its object name once it is published. CProductConnector::PublishEvent
// (connector/product_link/product_event_publishing.cpp) calls it after the
// base values.
//
// Runs on the caller's thread and keeps nothing between calls; the product's
// event record belongs to the caller for the call.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/records/product_event.h"
#include "sdk/agent/zqpar.h"
#include "sdk/velda/results.h"

// Results of PackParamsForKnownEvent.
constexpr int32_t kKnownEventAttributesWritten = velda::kOk;
// No attributes for this type: the event is sent with its base values.
constexpr int32_t kNoKnownEventAttributes = velda::kErrNotFound;
// Null Params or record, a missing detail or one of another type, a start
// record that cannot be read: the event is not sent.
constexpr int32_t kKnownEventInvalidArgument = velda::kErrInvalidArgument;
// A missing or wrong detail of a web-address or encryption event: not sent.
constexpr int32_t kKnownEventDetailMissing = velda::kErrMissingDetail;
// A detection the product asks to drop: not sent.
constexpr int32_t kKnownEventDropped = velda::kErrNotMatched;

// Adds the attributes of the event's type to `params` (each by set value, so
// a value written before under the same name is replaced) and answers one of
// the results above. Only the exceptions of the application start log and of
// the encryption code texts are caught here; any other leaves the function,
// with the attributes written so far left in `params`.
int32_t PackParamsForKnownEvent(ZQPAR::Params* params, const cProductEvent* event, const std::wstring& eventType);

// True exactly for the eight detection event types (case-sensitive).
bool IsDetectionEventType(const std::wstring& eventType);

// The 16 bytes of a GUID text, as app_ctrl::ParseGuid
// (connector/list_sources/app_ctrl_helpers.h) reads them.
std::array<uint8_t, 16> ParseGuidText(const cRecString& text);

// The object name a detection reports: cut before the first "//" that stands
// after position 4 and does not follow ':', unless the three characters
// before it follow a '.' and are "zip", "rar", "arj", "cab" or "msi" in any
// case (the name of an object inside such an archive stays whole).
std::wstring CutDetectedObjectName(const std::wstring& name);

// The name of an IP protocol number ("TCP", "UDP", ...), or the number as
// decimal text.
std::wstring ProtocolNumberToText(uint8_t protocol);

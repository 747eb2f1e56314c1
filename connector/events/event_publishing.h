// The product's events as agent events: the vocabulary of event type names
// (EventIdToEventType), which product events reach the agent at all
// (IsPublishableEvent), the severity map and the time conversion that
// CProductConnector::PublishEvent (connector/product_connector.h) applies
// before it hands an event to the agent's notifier.
//
// Everything here is a pure function, safe on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/records/product_event.h"
#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqpar.h"
#include "sdk/velda/results.h"

// The value of "GNRL_EA_ID" in every event.
constexpr long kAgentEventAttributeId = 1907735613;  // 0x71B5BC3D

// The agent event type name of a product event id, or the id as "%08x".
std::wstring EventIdToEventType(int eventId);
// False for the ids that never reach the agent.
bool IsPublishableEvent(int eventId);
// The value of "GNRL_EA_SEVERITY" for a product severity.
long EventSeverityToAgent(uint32_t severity);
// The agent time pair of a product event time (10-ns units since 0001-01-01):
// seconds outside 0 to 0x7FFFFFFF are sent as 0x7FFFFFFF.
ZQCONN::TimePair EventTimeToAgentTime(uint64_t eventTime);

// The file-level encryption code maps from the product's values to the
// agent's codes, and their decimal texts as event attributes carry them. A
// value the agent has no code for throws connector_helpers::BaseException
// (common/base_exception.h) with the message "Unsupported operation type: %d"
// or "Unsupported disk type: %d", so a caller that can do without the
// attribute catches it as std::exception.
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/records/serializable.h"
#include "sdk/agent/zqconn.h"

namespace fle_helpers {

// 1 -> 1, 2 -> 2, 3 -> 1.
int32_t operationTypeToAgent(int32_t operationType);
// 1 -> 1, 2 -> 2.
int32_t diskTypeToAgent(int32_t diskType);

// The agent code as "%d".
std::wstring operationTypeToText(int32_t operationType);
std::wstring diskTypeToText(int32_t diskType);

// A file-level encryption audit event of the product, turned into the
// agent's event (the encryption code fills it in; until then an event
// changes nothing). Called on the thread that delivers the message.
void processAuditEvent(const cSerializable* event, ZQCONN::Notifier* notifier);

}  // namespace fle_helpers

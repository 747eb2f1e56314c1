// The full-disk encryption audit events the product sends, turned into the
// agent's events. The encryption code fills this in; until then an event
// changes nothing.
//
// Threading: called on the thread that delivers the product's message.
#pragma once

#include "common/records/serializable.h"
#include "sdk/agent/zqconn.h"

namespace fde_helpers {

void processAuditEvent(const cSerializable* event, ZQCONN::Notifier* notifier);

}  // namespace fde_helpers

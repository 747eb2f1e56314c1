// The vulnerability notices the product sends, turned into the agent's
// network-list changes. The network lists code fills these in; until then a
// notice changes nothing.
//
// Threading: called on the thread that delivers the product's message.
#pragma once

#include "common/records/rec_string.h"
#include "sdk/agent/zqconn.h"

namespace va_helpers {

// `detection` is the event's detection block, read in place.
void notifyVulnerabilityAdded(ZQCONN::Notifier* notifier, const void* detection, const cRecString& itemText);
void notifyVulnerabilityModified(ZQCONN::Notifier* notifier, const void* detection, const cRecString& itemText,
                                 const ZQCONN::TimePair& time);
void notifyVulnerabilityDeleted(ZQCONN::Notifier* notifier, const void* detection, const cRecString& itemText,
                                const ZQCONN::TimePair& time);

}  // namespace va_helpers

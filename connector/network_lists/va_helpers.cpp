#include "connector/network_lists/va_helpers.h"

namespace va_helpers {

void notifyVulnerabilityAdded(ZQCONN::Notifier*, const void*, const cRecString&) {}

void notifyVulnerabilityModified(ZQCONN::Notifier*, const void*, const cRecString&, const ZQCONN::TimePair&) {}

void notifyVulnerabilityDeleted(ZQCONN::Notifier*, const void*, const cRecString&, const ZQCONN::TimePair&) {}

}  // namespace va_helpers

#include "connector/encryption/fde_helpers.h"

namespace fde_helpers {

void processAuditEvent(const cSerializable*, ZQCONN::Notifier*) {}

}  // namespace fde_helpers

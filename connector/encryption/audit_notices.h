// What an encryption audit event tells the agent, the same for full-disk and
// file-level encryption: the computer's status changed (the application's
// properties), or a removable drive's (its "Device Control" item). The
// trace lines name the encryption ("FDE", "FLE") and its helpers.
//
// Threads: any; the caller guards the notifier calls.
#pragma once

#include <cstdint>

#include "common/records/rec_string.h"
#include "sdk/agent/zqconn.h"

namespace encryption_audit {

// Which encryption's helpers speak: "FDE" and "fde_helpers", or "FLE" and
// "fle_helpers".
struct Source {
  const char* kind;
  const char* helpers;
};

void NotifyHostStatusChanged(const Source& source, int32_t eventType, ZQCONN::Notifier* notifier);
void NotifyRemovableStatusChanged(const Source& source, int32_t eventType, const cRecString& hardwareId,
                                  ZQCONN::Notifier* notifier);

}  // namespace encryption_audit

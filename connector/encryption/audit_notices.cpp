/*
 * Turns an encryption audit event into one notifier call: a host status change becomes an
 * application-properties change stamped with the current time, a removable drive's change a
 * modified list item keyed by its hardware id. With a null notifier the event is dropped after a
 * trace. The success trace follows the call, and eventType reaches only that trace, not the agent.
 */
#include "connector/encryption/audit_notices.h"

#include <string>

#include "common/records/framework_binding.h"
#include "common/sdk_text_helpers.h"
#include "connector/events/list_change_events.h"

namespace encryption_audit {

void NotifyHostStatusChanged(const Source& source, int32_t eventType, ZQCONN::Notifier* notifier) {
  if (notifier == nullptr) {
    Trace(g_root, 500, "CON\t[%s] [%s::notifyHostStatusChanged] Notifier is invalid", source.kind, source.helpers);
    return;
  }
  const ZQCONN::TimePair now = MakePreciseTimeNow();
  notifier->ApplicationPropertiesChange(&now);
  Trace(g_root, 500, "CON\t[%s] [%s::notifyHostStatusChanged] The host status was changed: EventType:[%d]", source.kind,
        source.helpers, eventType);
}

void NotifyRemovableStatusChanged(const Source& source, int32_t eventType, const cRecString& hardwareId,
                                  ZQCONN::Notifier* notifier) {
  if (notifier == nullptr) {
    Trace(g_root, 500, "CON\t[%s] [%s::notifyRemovableStatusChanged] Notifier is invalid", source.kind, source.helpers);
    return;
  }
  const wchar_t* text = hardwareId.c_str();
  // A std::wstring must not be built from a null pointer, so a hardware id without text becomes an
  // empty item id.
  const std::wstring id = text != nullptr ? text : L"";
  list_events::PublishItemEvent(notifier, list_events::kItemModified, L"Device Control", id);
  Trace(g_root, 500,
        "CON\t[%s] [%s::notifyRemovableStatusChanged] The device status was changed: HWID:[%S], EventType:[%d]",
        source.kind, source.helpers, id.c_str(), eventType);
}

}  // namespace encryption_audit

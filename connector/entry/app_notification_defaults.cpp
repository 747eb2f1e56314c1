/*
 * Builds a fresh dumper for each request, which must collect the defaults before it fills the
 * agent's out-value, so no state is kept between calls. Errors of an interface query go on to the
 * agent through RaiseToAgent.
 */
#include "connector/entry/app_notification_defaults.h"

#include "common/barriers.h"
#include "connector/settings/notification_dumper.h"

long CAppNotificationDefaultsImpl::Release() { return ReleaseWithoutDelete(m_refCount); }

bool CAppNotificationDefaultsImpl::QueryInterface(const char* name, void** ppObject) {
  return qvr::barriers::RaiseToAgent([&] {
    return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::AppNotificationDefaults", this}});
  });
}

void CAppNotificationDefaultsImpl::GetNotificationDefaults(ZQPAR::Params** defaults) {
  qvr::barriers::SwallowAndTrace("CON\t[CAppNotificationDefaultsImpl::GetNotificationDefaults]", [&] {
    Trace(g_root, 400, "CON\t[CAppNotificationDefaultsImpl::GetNotificationDefaults] Enter.");
    // A null out-pointer has nowhere to receive the answer.
    if (defaults != nullptr) {
      NotificationDumper dumper;
      dumper.CollectDefaults();
      dumper.FillNotificationDefaults(defaults);
    }
    // Skipped when the dumper throws, so an Enter without a Leave marks a failed call.
    Trace(g_root, 400, "CON\t[CAppNotificationDefaultsImpl::GetNotificationDefaults] Leave.");
  });
}

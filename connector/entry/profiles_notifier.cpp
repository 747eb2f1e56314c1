/*
 * Implements a notifier that ignores profile notices and whose releases only lower a count, since
 * its holder decides when it is destroyed.
 */
#include "connector/entry/profiles_notifier.h"

#include "common/barriers.h"

long CProfilesNotifierImpl::Release() { return ReleaseWithoutDelete(m_refCount); }

bool CProfilesNotifierImpl::QueryInterface(const char* name, void** ppObject) {
  return qvr::barriers::RaiseToAgent([&] {
    return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::ProfilesNotifier", this}});
  });
}

void CProfilesNotifierImpl::OnProfilesChange(ZQPAR::Params*) {}

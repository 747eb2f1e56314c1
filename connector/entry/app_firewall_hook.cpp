#include "connector/entry/app_firewall_hook.h"

#include "common/barriers.h"
#include "connector/product_link/product_connector.h"

long CAppFirewallHookImpl::Release() { return ReleaseWithoutDelete(m_refCount); }

bool CAppFirewallHookImpl::QueryInterface(const char* name, void** ppObject) {
  return qvr::barriers::RaiseToAgent([&] {
    return QueryInterfaceByName(name, ppObject, {{"ZQSTD::ZQBaseQI", this}, {"ZQCONN::AppFirewallHook", this}});
  });
}

void CAppFirewallHookImpl::SetupFirewallRules(ZQPAR::Params* ports) {
  qvr::barriers::RaiseToAgent([&] {
    // The link exists from the root's construction to its destruction, so
    // the ports are kept also before integration starts; a stop under way
    // or done shuts the call out (1185) until the next start.
    const auto linkHold = RequireHeldLink(g_pProduct);
    g_pProduct->SetupNodarFirewallRules(ports);
  });
}

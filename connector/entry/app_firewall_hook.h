// CAppFirewallHookImpl: the agent's ZQCONN::AppFirewallHook, a member object
// of the application synchronizer hub, which hands it out under
// "ZQCONN::AppFirewallHook". It passes the agent's ports on to the one
// product link (`g_pProduct`), which keeps them as rules for the product's
// firewall; it needs no started integration.
//
// Its reference count never frees anything: the hub holds it by value and
// alone destroys it.
//
// Threads: one agent thread at a time (plain reference count).
#pragma once

#include "connector/entry/agent_object.h"
#include "sdk/agent/zqconn_app_firewall_hook.h"

class CAppSynchronizerImpl;

class CAppFirewallHookImpl : public ZQSTD::ZQBaseImpl<ZQCONN::AppFirewallHook, 0> {
 public:
  CAppFirewallHookImpl() = default;

  // Counts only, and stops at 0 (ReleaseWithoutDelete).
  long Release() override;
  bool QueryInterface(const char* name, void** ppObject) override;
  void SetupFirewallRules(ZQPAR::Params* ports) override;

 private:
  // Held by value in the hub, which alone destroys it.
  friend class CAppSynchronizerImpl;
  ~CAppFirewallHookImpl() override = default;
};

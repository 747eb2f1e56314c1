// CAppSynchronizerImpl: the agent's ZQCONN::AppSynchronizer (application
// state, statistics, actions, properties and protection state), which is also
// the hub through which the agent asks for the connector's further interfaces
// by name: the network list ("ZQCONN::NetworkList", "ZQCONN::NetworkList2"
// and "ZQCONN::NetworkList3", one object), the firewall hook, the profiles
// notifier, the notification defaults and the encryption-info provider.
//
// The hub holds those five by value: they are constructed with it in that
// order and destroyed with it in the opposite order. Each keeps a count of
// its own that its handing out and releasing change, but whose Release never
// frees anything, so an agent that releases one too often cannot free the
// hub, which the root owns. Asked directly, each answers only its own names.
//
// Every application operation raises ZQSTDERR_NOT_INITIALIZED while the hub
// holds no product link. The start and stop hooks pass the link on to the
// network list.
//
// Threads: one agent thread at a time (plain reference counts).
#pragma once

#include "common/records/product_settings_records.h"
#include "connector/entry/agent_object.h"
#include "connector/entry/app_firewall_hook.h"
#include "connector/entry/app_notification_defaults.h"
#include "connector/entry/encryption_info_provider.h"
#include "connector/entry/profiles_notifier.h"
#include "connector/network_lists/network_list_impl.h"

class CAppSynchronizerImpl : public CSynchronizerBaseT<ZQCONN::AppSynchronizer> {
 public:
  CAppSynchronizerImpl() = default;

  bool QueryInterface(const char* name, void** ppObject) override;
  void GetApplicationState(int& appState, void* reserved1, void* reserved2) override;
  void GetAppStatistics(void* reserved, ZQPAR::Params** statistics) override;
  void SendAppAction(int action, void* reserved) override;
  void GetApplicationProperties(ZQPAR::Params** properties) override;
  void GetRtpState(int& rtpState, int& error) override;
  // The anti-virus service's statistics copied into the record; false
  // without a link, while it stops, or when the product has none.
  bool GetNdsStatistics(cNDSStatistics& statistics);

  void OnStartIntegration() override;
  void OnStopIntegration() override;

  // The contained objects, for the tests and the root.
  CNetworkListImpl& NetworkList() { return m_networkList; }
  CAppFirewallHookImpl& FirewallHook() { return m_firewallHook; }
  CProfilesNotifierImpl& ProfilesNotifier() { return m_profilesNotifier; }
  CAppNotificationDefaultsImpl& NotificationDefaults() { return m_notificationDefaults; }
  CEncryptionInfoProviderImpl& EncryptionInfoProvider() { return m_encryptionInfoProvider; }

 protected:
  // Only Release destroys it.
  ~CAppSynchronizerImpl() override = default;

 private:
  CNetworkListImpl m_networkList;
  CAppFirewallHookImpl m_firewallHook;
  CProfilesNotifierImpl m_profilesNotifier;
  CAppNotificationDefaultsImpl m_notificationDefaults;
  CEncryptionInfoProviderImpl m_encryptionInfoProvider;
};

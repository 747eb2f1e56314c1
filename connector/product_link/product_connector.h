// CProductConnector: the connector's single link to the product, contained by
// value in the root object; `g_pProduct` designates it from the end of its
// constructor to the start of its destructor, and `g_pProductServices` for
// the same span designates what the network lists and the packers see of it
// (link_services::ProductServices, connector/link_services/product_services.h).
//
// InitProductConnector brings up the connector's side of the product (the
// framework, the tracer, the platform locator, the import table, the
// environment, the application infrastructure, the plug-in, the record
// descriptors, the metainfo, the settings cache, the message receiver, the
// publish-event object, the thread pool with the connector task, the nine
// auxiliary objects, the GNX proxy's resolver, queue and cache, and the
// disconnect event).
// DeinitProductConnector takes all of it down again in its fixed order; it
// skips whatever does not exist, so it is harmless after a failed start-up,
// twice in a row and without any start-up. The destructor of a link that is
// still started runs that shutdown first.
//
// Each resource of start-up lives in an owner field; a shutdown step resets
// its owners.
//
// Lifetime rule (docs/design.md): who may call what while the link starts,
// runs and stops.
// - Start-up and shutdown run on an agent thread under the product-link
//   lock, never two at once; shutdown raises the shutting-down flag and the
//   wake event before it takes the lock and again once it holds it.
// - Agent member calls reach the link only while holding it
//   (HoldForMemberCall); the root's stop shuts new holds out and waits for
//   those in flight before it lets the link go (EndMemberCalls).
// - Framework deliveries reach the link only inside the receiver's delivery
//   count (EnterDelivery); shutdown drains it right after the disconnect
//   has unregistered the handlers, before anything a delivery uses goes.
// - The connector task runs from start-up to shutdown; shutdown's pool close
//   waits for it. Only the task and shutdown set or let go of the Task
//   Manager proxy and disconnect; a delivery that says the product is going
//   only asks the task to (RequestDisconnect).
// - The Task Manager access (task_manager_access.h: the proxy, the services,
//   their lock) lives as long as the link; every part of the link calls the
//   product through it, from any thread; shutdown lets its proxy and name
//   go last but the loader, the locator host and the infrastructure.
// - Services belong to the connection that fetched them
//   (connector/link_services/service_set.h): a caller holds a use for as
//   long as it uses one; a disconnect shuts the set, waits with no lock held
//   until no use is in flight (a disconnect once a shutdown has begun, the
//   shutdown's own or the task's last, under the product-link lock, which
//   no holder of a use takes) and only then gives the services back.
// - The agent is called with no lock held: connect and disconnect collect
//   what to tell it under the lock and tell it afterwards, each notice
//   dropped once a shutdown has begun; shutdown tells it nothing.
// - The GNX proxy, the firewall rules and the custom categories
//   (gnx_proxy.h, firewall_rules.h, custom_category_cache.h) stop in
//   shutdown's order: the GNX queue first, right after the deliveries, so a
//   running update ends before what it uses goes; the resolver with the
//   framework objects; once the settings cache is closed the firewall list
//   is emptied (setups keep nothing until the next start) and the GNX cache
//   and the category blob are emptied (the next start reads them back).
//
// Lock order (a lock may be taken while holding only those above it):
//   1. the product-link lock (m_lock, a mutex the task waits for together
//      with the wake event, so it gives up when a shutdown begins);
//   2. the firewall rules' setup lock, held across the send of the rules
//      (the product's request for them takes only the list lock);
//   3. the Task Manager lock (the Task Manager access's own, also taken by
//      the device-control monitor's ticks): shared across each product
//      call, exclusive only to publish or empty the proxy and the service
//      set, never across a product call;
//   4. leaf locks, never held across a product or agent call or a wait for
//      another thread: the service set and its slots, the GNX cache and the
//      category blob (each held across its store into the settings cache),
//      the firewall rules' kept list, localized names, the reboot state,
//      the task-id save, the in-flight counts.
// Agent threads and delivery threads never take the product-link lock, nor
// does any thread while it holds a service use.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/code_contracts.h"
#include "common/converter.h"
#include "common/framework_objects.h"
#include "common/lock.h"
#include "common/owner.h"
#include "common/records/connector_settings.h"
#include "common/records/firewall_records.h"
#include "common/records/rec_string.h"
#include "common/thread_pool_base.h"
#include "connector/framework/remote_object_proxy.h"
#include "connector/framework/velda_loader.h"
#include "connector/link_services/in_flight_calls.h"
#include "connector/link_services/product_services.h"
#include "connector/link_services/service_set.h"
#include "connector/product_link/auxiliary_objects.h"
#include "connector/product_link/connection_state_watch.h"
#include "connector/product_link/custom_category_cache.h"
#include "connector/product_link/firewall_rules.h"
#include "connector/product_link/gnx_proxy.h"
#include "connector/product_link/link_lock.h"
#include "connector/product_link/localized_names.h"
#include "connector/product_link/reboot_state.h"
#include "connector/product_link/task_manager_access.h"
#include "connector/tracer/vd_tracer.h"
#include "platform/app_core_logic.h"
#include "platform/platform_service_locator.h"
#include "ruk/objptr.h"
#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqpar.h"
#include "sdk/product/gnx_routes.h"
#include "sdk/product/platform_services.h"
#include "sdk/product/task_manager.h"
#include "sdk/velda/object.h"
#include "sdk/velda/results.h"

class cProductEvent;
class cSerializable;
class cProfileBase;
class cProfile;
class cProfileEx;
class cRecString;
class cCfgEx;

namespace threats {
struct IStatistics;
}

// Waits for an event through the project's clock: 0 signalled, 1 timed out,
// kErrWaitAbandoned, otherwise the Win32 error as a result.
velda::result_t WaitOnEvent(const qvr::UniqueHandle& event, DWORD timeoutMs);
// The moment the system started, to the second, as an agent time pair.
ZQCONN::TimePair GetSystemStartTime();
// The 16 bytes as one little-endian 128-bit number in 32 upper-case hex
// digits, most significant first, and a NUL (`out` holds at least 33).
void FormatHex128(const uint8_t (&value)[16], wchar_t* out);

namespace threat_api {
// The product's threat statistics (no reference added); throws
// ThreatException (connector/list_sources/threat_helpers.h) when the
// locator refuses it.
threats::IStatistics* GetThreatStatistics(ruk::IServiceLocator* locator);
}  // namespace threat_api

// The installation folder of the product ("ProductRoot" of the product's
// environment key) with a final backslash, or an empty string.
std::wstring ReadProductRoot();

// The block the product link registers with the metainfo registry.
const void* ConnectorMetaInfo();

// The receive procedure of the product link's message receiver, called by
// the framework on its own threads.
velda::result_t ProductMessageReceiver(velda::IObject* receiver, uint32_t msgClass, uint32_t msgId,
                                       velda::IObject* object, velda::IObject* context, velda::IObject* receivePoint,
                                       void* buffer, uint32_t* size);

// The services' view first, so the network lists and the packers see the
// link at the link's own address.
class CProductConnector : public link_services::ProductServices,
                          public cConnectorSettings,
                          public cThreadPoolBase,
                          public cThreadTaskBase,
                          public cVdTracer,
                          public ZQParamsController {
 public:
  CProductConnector();
  ~CProductConnector() override;
  CProductConnector(const CProductConnector&) = delete;
  CProductConnector& operator=(const CProductConnector&) = delete;

  // A framework result, negative on failure. The notifier is kept without a
  // reference until the next start-up replaces it.
  int32_t InitProductConnector(ZQCONN::Notifier* notifier);
  // Always true: every step skips what does not exist.
  bool DeinitProductConnector();

  ZQCONN::Notifier* Notifier() const { return m_pNotifier; }

  // The agent's member calls (connector/link_services/link_member.h): each
  // holds the link for its whole length. The root's stop shuts new ones out
  // and waits for those in flight before it lets the link go; its start lets
  // them in again.
  link_services::InFlightCalls::Hold HoldForMemberCall() override { return m_memberCalls.Enter(); }
  // What the agent keeps beyond one call (an item file over a framework
  // IO) belongs to the start it was made in: it notes the start and holds
  // the link only while that start is still the running one.
  uint32_t MemberCallStart() override { return m_memberCalls.Openings(); }
  link_services::InFlightCalls::Hold HoldForMemberCallOf(uint32_t start) override {
    return m_memberCalls.EnterOpening(start);
  }
  void EndMemberCalls() { m_memberCalls.CloseAndDrain(); }
  void AllowMemberCalls() { m_memberCalls.Open(); }
  bool ShuttingDown() const { return m_shuttingDown.load(); }

  // Hands one product event to the agent (connector/event_publishing.cpp):
  // true when it was published or is never published, false for a null
  // record, attributes that could not be filled or a failed agent call.
  // Runs on the thread that delivers product messages; takes no lock.
  bool PublishEvent(const cProductEvent* event);

  // Task Manager access (task_manager_access.h, any thread) and the
  // connection watch. A service is handed out as a use of the set the
  // connection fetched (connector/link_services/service_set.h): valid while
  // the use lives, empty without a Task Manager, when the lookup fails or
  // once a disconnect has begun to give the set back.
  bool IsTaskManagerAlive() { return m_taskManagerAccess.IsTaskManagerAlive(); }
  bool GetProfileInfo(const char* name, cSerializable* record) {
    return m_taskManagerAccess.GetProfileInfo(name, record);
  }
  bool QueryProfileInfo(const char* name, cSerializable* record) {
    return m_taskManagerAccess.QueryProfileInfo(name, record);
  }
  bool SetProfileInfo(const char* name, const cSerializable* record) {
    return m_taskManagerAccess.SetProfileInfo(name, record);
  }
  velda::result_t AddProfile(const cProfileBase* profile, uint32_t flags) {
    return m_taskManagerAccess.AddProfile(profile, flags);
  }
  bool DeleteProfile(const char* name) { return m_taskManagerAccess.DeleteProfile(name); }
  bool GetProfileState(const char* name, uint32_t* state) { return m_taskManagerAccess.GetProfileState(name, state); }
  link_services::ServiceUse QbGetService() override { return m_taskManagerAccess.QbGetService(); }
  link_services::ServiceUse NDSGetService() override { return m_taskManagerAccess.NDSGetService(); }
  link_services::ServiceUse GetProductServices() { return m_taskManagerAccess.GetProductServices(); }
  bool CryptString(cRecString& text, bool second, bool third) override {
    return m_taskManagerAccess.CryptString(text, second, third);
  }
  // Starts the product's programs, or asks the product to stop and waits
  // (at most 30 minutes) until it has disconnected or a stop begins.
  bool SetProductState(bool start);

  // Settings writes (profile_settings_writes.cpp), on the synchronizers'
  // agent threads, under the Task Manager lock like the wrappers above.
  //
  // Writes a profile back into the product with the link's receiver: a
  // profile tree, and the three leaves the product keeps as policy nodes
  // ("VulnsScan2rt", "Firewall", "HipsTask"), as a cCfgEx tree; any other
  // leaf as a plain cProfile. kErrNoTaskManager without a Task Manager, before
  // anything is built; else the product's result.
  velda::result_t ApplyProfileSettings(const cSerializable* record, uint32_t flags);
  // The record kept for a task under "LocalMobileSettings" by the product
  // services: stored, or read into `record`. 0 on success; kErrInvalidArgument
  // without product services; else the services' negative result.
  velda::result_t StoreLocalMobileSettings(const wchar_t* profile, const cSerializable* record);
  velda::result_t GetStoredLocalMobileSettings(const wchar_t* profile, cSerializable* record);

  // The connector task's body: passes until shutdown.
  void WatchProductConnection();
  // One pass of the task without its pause (the connection check, the
  // completion trigger, the connection-state watch).
  void RunWatchPass();
  bool CheckProductConnection();
  bool IsProductReady();
  // Connect and disconnect; both take the product-link lock, giving up when
  // a shutdown begins, and call the agent only once they have left it.
  void OnConnect();
  void OnDisconnect();
  void RefreshThreatStatistics();
  bool Connected() const { return m_connected.load(); }
  uint32_t WatchPasses() const { return m_watchPasses.load(); }
  ruk::IObject* ThreatStatistics() const { return m_threatStatistics.get(); }
  // Insert-only (localized_names.h): a name already stored stays.
  void SetLocalizedName(const std::wstring& profile, const std::wstring& name);
  // GNX proxy settings (gnx_proxy.h): the agent's proxy section cached,
  // persisted in the settings cache and pushed to the product's routing
  // service on the component's work queue.
  bool CacheGnxProxySettings(ZQPAR::Params* section) { return m_gnxProxy.Cache(section); }
  bool SerializeGnxProxySettings(ZQPAR::Params** out) { return m_gnxProxy.Serialize(out); }
  bool SaveGnxProxySettings() { return m_gnxProxy.Save(); }
  bool LoadGnxProxySettings() { return m_gnxProxy.Load(); }
  bool EnqueueGnxProxySettingsUpdate() { return m_gnxProxy.EnqueueUpdate(); }
  bool UpdateGnxProxySettings() { return m_gnxProxy.Update(); }
  bool FillGnxProxySettings(gnx::GnxRoutesSettings& s) { return m_gnxProxy.Fill(s); }
  bool GetGnxProxyStatus(int& status) { return m_gnxProxy.GetStatus(status); }
  void BuildGnxCryptoKey(gnx::GnxCryptoKey& out) { m_gnxProxy.BuildCryptoKey(out); }
  void AddGnxProxyRoute(gnx::GnxRoutesSettings& s) { m_gnxProxy.AddRoute(s); }
  cRecString GetRealGnxProxyAddress() { return m_gnxProxy.GetRealAddress(); }
  void InitDnsResolver() { m_gnxProxy.InitDnsResolver(); }
  static void TraceGnxProxySettings(const gnx::GnxRoutesSettings& s) { product_link::GnxProxy::TraceSettings(s); }
  static ruk::result_t CreateRukObject(ruk::IServiceLocator* locator, uint32_t clsid, uint32_t iid, void** out) {
    return product_link::GnxProxy::CreateRukObject(locator, clsid, iid, out);
  }
  cGnxProxySettings GnxProxySettingsSnapshot() { return m_gnxProxy.Snapshot(); }
  // For tests: the resolver start-up made, or null.
  ruk::IObject* DnsResolver() const { return m_gnxProxy.DnsResolver(); }

  // Message dispatch, connector and profile messages
  // (message_dispatch.cpp, connector_messages.cpp, profile_messages.cpp).
  // The handlers run on the thread that delivers the message (a framework
  // thread, the connector task for the completion report and the replay, an
  // agent thread after a task action) and take no lock of the link; every
  // notifier call among them is guarded, so nothing the agent throws leaves
  // them.
  //
  // The handler table registered on connect, its receiver words filled with
  // `receiver`; kProductMessageHandlerCount entries.
  static constexpr uint32_t kProductMessageHandlerCount = 10;
  static const velda::MsgHandlerEntry* ProductMessageHandlers(velda::IObject* receiver);
  // One delivery of the framework into the receiver; empty once shutdown
  // has begun.
  link_services::InFlightCalls::Hold EnterDelivery() { return m_deliveries.Enter(); }
  // The product said it is going: the connector task disconnects on its
  // next pass, which this wakes.
  void RequestDisconnect();
  velda::result_t ProcessProductMessage(uint32_t msgClass, uint32_t msgId, velda::IObject* object,
                                        velda::IObject* context, velda::IObject* receivePoint, void* buffer,
                                        uint32_t* size, const ZQCONN::TimePair& time);
  void OnProductStateMessage(uint32_t msgId, void* buffer, uint32_t* size, const ZQCONN::TimePair& time);
  velda::result_t OnConnectorMessage(uint32_t msgId, void* buffer, uint32_t* size);
  // Always 1; the default on any failure.
  int GetYvProfileInfoParam(const wchar_t* name, bool defaultValue, bool* value);
  int GetYvProfileInfoParam(const wchar_t* name, int defaultValue, int* value);
  // The connect's replay of the product's queue: the items taken (and the
  // queue cleared from index 0) under the product-link lock, then replayed
  // once it is left. A record the product queues between the count and the
  // clear is removed unread: the product's queue offers no clear of only
  // the items read.
  std::vector<std::string> TakeQueuedRecords();
  void ReplayQueuedRecords(const std::vector<std::string>& items);
  void ReplayQueuedRecords() { ReplayQueuedRecords(TakeQueuedRecords()); }
  // Empty when the product gives none or no Task Manager is held.
  cRecString GetAppItemThreatInfoText(uint32_t idLow, uint32_t idHigh) override;
  cRecString GetQBObjectThreatInfoText(uint32_t idLow, uint32_t idHigh) override;
  cRecString GetPackageInfoText() override;
  // With one reference added, or null.
  ApsObjectsManager* GetApsObjectsManager() override;

  // The network lists' requests (list_requests.cpp), on agent threads.
  //
  // The quarantine and backup scan of the agent's ids, the APS positions and
  // null texts left out, those that are not 1 to 16 hexadecimal digits
  // dropped; each id is sent as 16 lower-case digits. True when the product
  // took the request; false without a Task Manager. `service` is not used.
  bool ScanQBItems(velda::IObject* service, const ZQSTD::TYWSTRARR& ids,
                   const std::set<int32_t>& apsPositions) override;
  // "NLST: ItemModified" of the ids through the threat-events receiver;
  // nothing without a receiver or ids.
  void NotifyListItemsModified(const std::vector<uint64_t>& ids, const wchar_t* listName) override;
  // A service of the Task Manager by name for one use, given back right
  // after it, all under the Task Manager lock: the lookup's result
  // (kErrNotInitialized without a Task Manager); `use` runs only for a service.
  velda::result_t WithNamedService(const char* name, const std::function<void(velda::IObject*)>& use) override {
    return m_taskManagerAccess.WithNamedService(name, use);
  }
  void OnProfileMessage(uint32_t msgId, void* buffer, const ZQCONN::TimePair& time);
  void NotifyStateChanged(const wchar_t* name, const wchar_t* type, uint32_t state, uint32_t error,
                          const ZQCONN::TimePair& time);
  // The reboot request the state messages build (request time {-1, 0}
  // while none is pending).
  ZQCONN::TimePair RebootRequestTime() { return m_reboot.RequestTime(); }
  // The time and the reasons of one reading, under the lock the delivery
  // thread writes them under.
  void RebootRequest(ZQCONN::TimePair& time, uint32_t& reasons) { m_reboot.Read(time, reasons); }

  // Section, component and code maps (section_lists.cpp), called from the
  // synchronizers' agent threads. The localized-name cache
  // (localized_names.h) is insert-only, so a returned name stays valid
  // while the link lives.
  //
  // Kind 0: the five fixed sections; kind 1: the task profiles of the tree
  // (false when it cannot be read); the extras appended.
  bool GetSectionsList(int kind, ZQSTD::TYWSTRARR& out, const std::vector<std::wstring>* extras);
  const wchar_t* GetProfileLocalizedName(const cProfileBase& profile);
  void GetComponentsToDistribute(std::vector<std::wstring>& out);

  // Product information queries (product_queries.cpp); none throws. The
  // bases information is a new record the caller destroys through the root.
  cSerializable* GetBaseInfo();
  cSerializable* GetProfileStatistics(cProfile& profile);
  int32_t GetProfileCompletion(cProfile& profile);
  bool FillProfileStatistics(cProfileEx& tree);

  // Task actions and ids (task_actions.cpp), from the agent's threads, also
  // on several at once.
  void SendTaskAction(const wchar_t* taskId, int action);
  std::wstring GenerateTaskId(const wchar_t* taskType);

  // The agent's own ports, from its firewall hook (firewall_rules.h): turned
  // into packet rules, kept, and sent to the product's intrusion prevention
  // component when a Task Manager is held. Any thread, whether or not
  // integration has started: while the link is not started it keeps, sends
  // and traces nothing.
  void SetupNodarFirewallRules(ZQPAR::Params* ports) { m_firewallRules.Setup(ports); }

  // The administration server's custom application categories
  // (custom_category_cache.h), on agent threads.
  bool CacheYvCustomCategories(ZQPAR::Params* section) { return m_customCategories.Cache(section); }
  bool SerializeYvCustomCategories(ZQPAR::Params** out) { return m_customCategories.Serialize(out); }
  bool UpdateCustomCategories(cCfgEx* config) { return m_customCategories.Update(config); }
  uint32_t RebootReasons() { return m_reboot.Reasons(); }
  // For tests: the Task Manager hold the connect fills.
  RemoteObjectProxy& TaskManagerProxy() { return m_taskManagerAccess.Proxy(); }

  // For tests: what start-up built.
  velda::IObject* Receiver() const { return m_pReciever.get(); }
  velda::IObject* SettingsCache() const { return m_pReg.get(); }
  velda::IObject* Environment() const { return m_environment.get(); }
  velda::IObject* PublishEventObject() const { return m_publishEvent.get(); }
  ruk::IServiceLocator* Locator() const;
  HANDLE DisconnectEvent() const { return m_disconnectEvent.get(); }
  // The nine auxiliary objects as plain pointers, in creation order (null
  // where creation failed).
  void AuxiliaryObjects(ruk::IObject* out[9]) const;
  const qvrmain::PlatformServiceLocatorHost* LocatorHost() const { return m_locatorHost.get(); }

 protected:
  void OnTaskRun() override { WatchProductConnection(); }

 private:
  template <class T>
  struct EventReceiverSlot {
    ruk::objptr_t<T> receiver;
    RukEventSubscription subscription;
  };

  // Ends each receiver's subscription and releases the receiver, in field
  // order or, for the destructor, in reverse.
  void ReleaseEventReceivers(bool reverse);
  int32_t StartUpLocked(ZQCONN::Notifier* notifier);
  int32_t CreateAuxiliaryObjects();
  void ShutdownLocked();
  void ReleaseTaskManagerProxy() { m_taskManagerAccess.Release(); }

  // Message dispatch, connector and profile messages: helpers.
  // Sends one request record to the product through the Task Manager.
  velda::result_t SendRecordToProduct(uint32_t msgClass, uint32_t msgId, cSerializable* record);
  cRecString RequestThreatInfoText(uint32_t msgId, uint32_t idLow, uint32_t idHigh);
  void ReportTaskCompletion();
  std::atomic<bool> m_connected{false};
  qvr::UniqueHandle m_disconnectEvent;
  ZQCONN::Notifier* m_pNotifier = nullptr;
  product_link::RebootState m_reboot;
  CVeldaLoader m_loader;
  AutoObject m_pReg;
  // Declared after m_pReg, which they read, and after the settings base,
  // whose fields they hold: destroyed before either.
  product_link::GnxProxy m_gnxProxy;
  product_link::AgentFirewallRules m_firewallRules;
  product_link::CustomCategoryCache m_customCategories;
  AutoObject m_environment;
  AutoObject m_pReciever;
  // The proxy, the services and their lock; after the loader and the
  // receiver it uses.
  product_link::TaskManagerAccess m_taskManagerAccess;
  product_link::LocalizedNames m_localizedNames;
  std::unique_ptr<qvrmain::PlatformServiceLocatorHost> m_locatorHost;
  std::unique_ptr<AppInfrastructureHolder> m_appInfrastructure;
  ruk::objptr_t<metainfo::IMetainfoRegistry> m_metainfoRegistry;
  AutoObject m_publishEvent;
  product_link::ConnectionStateWatch m_connectionStateWatch;
  ruk::objptr_t<ruk::IObject> m_threatStatistics;
  EventReceiverSlot<app_ctrl::AppStartLogEventReciever> m_appStartLogReceiver;
  EventReceiverSlot<app_ctrl::ApplicationControlEventReciever> m_appControlReceiver;
  EventReceiverSlot<antimalware::ThreatEventsReciever> m_threatEventsReceiver;
  EventReceiverSlot<FdeInfoProviderEventReceiver> m_fdeInfoReceiver;
  EventReceiverSlot<FdeServiceProviderEventsReciever> m_fdeServiceReceiver;
  EventReceiverSlot<FileEncryption::EncryptionErrorsStorageEventsReciever> m_fleErrorsReceiver;
  ruk::objptr_t<device_control_task::DeviceControlMonitor> m_deviceControlMonitor;
  ruk::objptr_t<ruk::IObject> m_encryptionFacade;
  ruk::objptr_t<connector::encryption_common::AgentCallback> m_agentCallback;
  ruk::objptr_t<ApsObjectsManager> m_apsObjectsManager;
  std::atomic<bool> m_shuttingDown{false};
  std::atomic<bool> m_runningReported{false};
  link_services::InFlightCalls m_memberCalls;
  // One save of the task-id count at a time.
  qvr::Lock m_taskIdSaveLock;

  // Task Manager access and the connection watch
  template <class Fn>
  auto WithTaskManager(Fn&& fn) {
    return m_taskManagerAccess.WithTaskManager(std::forward<Fn>(fn));
  }
  // The product services' call under the Task Manager lock; the two traces
  // (no services; the call's failure, with its result).
  template <class Fn>
  velda::result_t WithProductServices(const char* noServices, const char* failure, Fn&& call);
  void ServiceConnectionStateWatch();
  void SendLastConnect();
  // A task state the connect tells the agent of once it has left the lock.
  struct StateNotice {
    std::wstring name;
    std::wstring type;
    uint32_t state;
    uint32_t lastError;
    ZQCONN::TimePair time;
  };
  // Connect and disconnect under the product-link lock: false when there was
  // nothing to do (or a shutdown began); what to tell the agent is collected.
  bool ConnectLocked(uint64_t version, std::vector<std::string>& queued, std::vector<StateNotice>& states);
  bool DisconnectLocked(std::vector<std::wstring>& tasks);
  void SignalDisconnected();
  void NotifyAgentOfDisconnect(const std::vector<std::wstring>& tasks);
  // The tick of the last completion report; start-up clears the first-use guard.
  DWORD m_lastReportTick = 0;
  bool m_lastReportTickSet = false;
  std::atomic<uint32_t> m_watchPasses{0};
  // Signalled from the start of a shutdown to the next start-up (manual
  // reset): ends the connector task's pause and its waits at once.
  qvr::UniqueHandle m_watchWake;
  // Wakes the task for one pass (auto reset): a disconnect was asked for.
  qvr::UniqueHandle m_passWake;
  // Set on a delivery thread when the product says it is going; the task
  // disconnects on its next pass.
  std::atomic<bool> m_disconnectRequested{false};
  // Deliveries into the message receiver under way; shutdown drains them
  // before it closes the receiver.
  link_services::InFlightCalls m_deliveries;
  // Deleted last, after everything that might still be stopped under it.
  std::unique_ptr<product_link::LinkLock> m_lock;
};

// The one product link, from its constructor to its destructor.
extern CProductConnector* g_pProduct;

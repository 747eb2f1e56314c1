// The product link's start-up: the steps run in order under the product-link
// lock, each traced before it runs; the first failing step up to the thread
// pool ends start-up with its result. The root runs the shutdown after a
// failed start-up, so nothing here undoes earlier steps.
#include <windows.h>

#include <exception>
#include <vector>

#include "common/fixed_roots.h"
#include "common/framework_objects.h"
#include "common/method_trace.h"
#include "common/records/framework_binding.h"
#include "connector/framework/module_handle.h"
#include "connector/framework/velda_environment.h"
#include "connector/framework/velda_imports.h"
#include "connector/product_link/product_connector.h"
#include "connector/product_link/startup_seams.h"
#include "connector/records/connector_descriptors.h"
#include "ruk/handle_exception.h"
#include "ruk/result.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/receiver.h"

namespace {

constexpr wchar_t kProductEnvironmentKey[] = L"Software\\OstrovanLab\\protected\\TRV10\\environment";
// Narrow text, unlike the key above. It goes to the framework as a property string with
// kCodePageNarrow and names its hive inside the text, not through an opened key.
constexpr char kSettingsCachePath[] = "HKEY_LOCAL_MACHINE\\Software\\OstrovanLab\\ConnectorCache\\TRV10";
constexpr uint32_t kLoaderFlags = 0x110001;

// What the connector registers with the metainfo registry: the list of its
// own record descriptors. The registry keeps the address until shutdown
// unregisters it, so the block is static.
struct ConnectorMetaInfoBlock {
  // Points at the list head variable, not at the first node, so a reader follows whatever the list
  // holds at that moment. The block therefore does not depend on the descriptors being linked
  // before it is initialised.
  const cSerDescriptorNode* const* descriptors;
};
const ConnectorMetaInfoBlock kConnectorMetaInfo{&g_serDescriptorList};

}  // namespace

// Start-up registers with this address and shutdown unregisters with it, so both must get the same
// pointer.
const void* ConnectorMetaInfo() { return &kConnectorMetaInfo; }

// Returns the ProductRoot value with a trailing backslash, or an empty string when the key or
// value cannot be read or its byte count is odd. StartUpLocked passes the result on without
// testing for empty.
std::wstring ReadProductRoot() {
  std::wstring result;
  qvr::UniqueKey key;
  if (::RegOpenKeyExW(qvr::MachineRoot(), kProductEnvironmentKey, 0, KEY_QUERY_VALUE, key.addressof()) ==
      ERROR_SUCCESS) {
    std::vector<BYTE> buffer(260);
    // With a size of zero the first query cannot deliver a non-empty value. It answers
    // ERROR_MORE_DATA and leaves the needed byte count here, which sizes the buffer for the second
    // query.
    DWORD size = 0;
    LONG status = ::RegQueryValueExW(key.get(), L"ProductRoot", nullptr, nullptr, buffer.data(), &size);
    if (status == ERROR_MORE_DATA) {
      buffer.resize(size);
      status = ::RegQueryValueExW(key.get(), L"ProductRoot", nullptr, nullptr, buffer.data(), &size);
    }
    if (status == ERROR_SUCCESS && size % 2 == 0) {
      // The registry counts bytes and may or may not store a terminator. "C:\App" stored with one
      // is 14 bytes: count is 7, the last character is null, so 6 characters are kept and the
      // backslash added below makes 7.
      size_t count = size / 2;
      const wchar_t* text = reinterpret_cast<const wchar_t*>(buffer.data());
      if (count > 0 && text[count - 1] == L'\0') --count;
      result.assign(text, count);
    }
  }
  // An empty result stays empty. Adding the backslash to it would turn "not found" into a path to
  // the root of the current drive.
  if (!result.empty() && result.back() != L'\\') result += L'\\';
  return result;
}

// Takes the same lock as DeinitProductConnector, so a start-up and a shutdown cannot run their
// steps at the same time.
int32_t CProductConnector::InitProductConnector(ZQCONN::Notifier* notifier) {
  qvr::Guard<product_link::LinkLock> guard(*m_lock);
  return StartUpLocked(notifier);
}

// The caller must hold the product-link lock. The notifier is kept as a plain pointer and handed
// on to the auxiliary objects, so it has to outlive them.
int32_t CProductConnector::StartUpLocked(ZQCONN::Notifier* notifier) {
  // State left by an earlier run is cleared first. The connector task ends its pass on this flag,
  // so it has to be down before the pool starts further below.
  m_shuttingDown.store(false);
  m_pNotifier = notifier;
  m_lastReportTickSet = false;
  m_runningReported.store(false);

  Trace(g_root, 500, "CON\tInit Velda...");
  velda::result_t r = m_loader.Load(g_hModule, kLoaderFlags, 0);
  if (velda::Failed(r)) return r;
  m_firewallRules.Allow();

  Trace(g_root, 500, "CON\tInit Tracer...");
  r = cVdTracer::Init(g_hModule, 0, nullptr);
  if (velda::Failed(r)) return r;

  const std::wstring folderText = ReadProductRoot();
  const ruk::string16_t folder(folderText.c_str());

  Trace(g_root, 300, "CON\tInit Platform Service Locator...");
  ruk::IServiceLocator* locator = nullptr;
  try {
    // The old host is destroyed before the new one is built. Assignment alone would construct the
    // new host while the old one still existed.
    m_locatorHost.reset();
    m_locatorHost = std::make_unique<qvrmain::PlatformServiceLocatorHost>(folder);
    locator = m_locatorHost->GetLocator();
  } catch (const std::exception&) {
    // HandleCurrentException takes no argument and works on the exception being handled, so it has
    // to be called inside the catch block. Its result is then converted, because this method
    // answers with framework codes.
    const velda::result_t error = static_cast<velda::result_t>(RukResultToVeldaError(ruk::HandleCurrentException()));
    Trace(g_root, 300, "CON\tCan't init Platform Service Locator, %terr", error);
    return error;
  }
  if (locator == nullptr) {
    Trace(g_root, 300, "CON\tLocal Service Locator is invalid");
    return velda::kErrNoServiceLocator;
  }

  // The framework gets a plain pointer that belongs to m_locatorHost. Shutdown sets this property
  // back to null before it resets the host, and that order must stay.
  velda::System(g_root)->PropertySetPtr(velda::kPropServiceLocator, locator);

  Trace(g_root, 500, "CON\tResolveImportTable...");
  r = m_loader.m_pRoot->ResolveImportTable(nullptr, g_veldaImportTable, 2);
  if (velda::Failed(r)) return r;

  Trace(g_root, 500, "CON\tInit environment...");
  velda::IObject* environment = nullptr;
  r = InitEnvironment(&environment);
  // Stored before the result is checked, so an object handed out together with a failure still has
  // an owner and is closed by the shutdown.
  m_environment.Reset(environment);
  if (velda::Failed(r)) return r;

  Trace(g_root, 500, "CON\tInit App Infrastructure...");
  // Released before the replacement is made, as with the locator host, so two holders do not exist
  // side by side.
  m_appInfrastructure.reset();
  m_appInfrastructure = std::make_unique<AppInfrastructureHolder>(locator);
  const ruk::result_t infrastructure = m_appInfrastructure->Init(folder, 0);
  if (ruk::Failed(infrastructure)) {
    Trace(g_root, 300, "CON\tCan't init Application Infrastructure Holder, %terr", infrastructure);
    return static_cast<velda::result_t>(RukResultToVeldaError(infrastructure));
  }

  Trace(g_root, 500, "CON\tLoading pxstub.vxl...");
  r = m_loader.LoadPlugin("pxstub.vxl");
  if (velda::Failed(r)) return r;

  m_taskManagerAccess.SetName("TaskManager");

  Trace(g_root, 500, "CON\tRegister serializables...");
  for (const cSerDescriptorNode* node = g_serDescriptorList; node != nullptr; node = node->next) {
    // A failure part way leaves the earlier descriptors registered. The shutdown walks the whole
    // list again and unregisters every node, including those this loop did not reach.
    r = g_root->RegisterSerializableDescriptor(node->descriptor);
    if (velda::Failed(r)) return r;
  }

  ruk::result_t query = locator->GetService(metainfo::IMetainfoRegistry::IID, 0, m_metainfoRegistry.VoidRef());
  if (ruk::Failed(query) || !m_metainfoRegistry) {
    // A query that answers success without an object found no registry.
    const velda::result_t error = ruk::Failed(query) ? static_cast<velda::result_t>(RukResultToVeldaError(query))
                                                     : velda::kErrInterfaceNotSupported;
    Trace(g_root, 300, "CON\tCan't query Metainfo Registry, %terr", error);
    return error;
  }
  // The field is already set here, so after a failed registration the shutdown still calls
  // UnregisterMetaInfo and then drops the registry.
  const ruk::result_t registration = m_metainfoRegistry->RegisterMetaInfo(ConnectorMetaInfo());
  if (ruk::Failed(registration)) {
    const velda::result_t error = static_cast<velda::result_t>(RukResultToVeldaError(registration));
    Trace(g_root, 300, "CON\tCan't register metainfo, %terr", error);
    return error;
  }

  Trace(g_root, 500, "CON\tOpen settings registry key...");
  velda::IObject* settingsCache = nullptr;
  r = CreateChildObject(g_root, &settingsCache, velda::kIidRegistry, velda::kKindRegistry);
  if (velda::Failed(r)) return r;
  // The field takes the object before it is configured. The properties must be set before
  // ObjectCreateDone completes the creation, and a failure in any of the three calls closes the
  // half-made object at once.
  m_pReg.Reset(settingsCache);
  // The length passed is sizeof, so it includes the terminating null.
  r = velda::System(settingsCache)
          ->PropertySetStr(nullptr, velda::kPropRegistryRootPath, kSettingsCachePath, sizeof kSettingsCachePath,
                           velda::kCodePageNarrow);
  if (velda::Succeeded(r)) r = velda::System(settingsCache)->PropertySetBool(velda::kPropRegistryReadOnly, 0);
  if (velda::Succeeded(r)) r = velda::System(settingsCache)->ObjectCreateDone();
  if (velda::Failed(r)) {
    m_pReg.Close();
    return r;
  }

  // The call wants the address of a cSerializable pointer, so the settings base of this object
  // needs a named variable. Values are loaded straight into the connector's own fields, and the
  // result is not looked at.
  cSerializable* settings = static_cast<cConnectorSettings*>(this);
  g_root->RecordLoadFromRegistry(&settings, m_pReg.get(), 0, 0xFFFFFFFFu);

  Trace(g_root, 500, "CON\tInit receiver...");
  velda::IObject* receiver = nullptr;
  r = CreateChildObject(m_loader.m_pRoot, &receiver, velda::kIidReceiver, 0);
  if (velda::Failed(r)) return r;
  m_pReciever.Reset(receiver);
  // The typed variable lets the compiler check the handler's signature. The reinterpret_cast on
  // the next line would accept any function.
  velda::ReceiveProcedure procedure = &ProductMessageReceiver;
  r = velda::System(receiver)->PropertySetPtr(velda::kPropReceiverProcedure, reinterpret_cast<void*>(procedure));
  // The receiver is given this connector as its context, so the connector must stay alive until
  // m_pReciever is closed.
  if (velda::Succeeded(r)) r = velda::System(receiver)->PropertySetPtr(velda::kPropReceiverContext, this);
  if (velda::Succeeded(r)) r = velda::System(receiver)->ObjectCreateDone();
  if (velda::Failed(r)) {
    m_pReciever.Close();
    return r;
  }

  Trace(g_root, 500, "CON\tInit publish event...");
  velda::IObject* publishEvent = nullptr;
  r = CreateChildObjectQuick(m_loader.m_pRoot, &publishEvent, velda::kIidPublishEvent, 0);
  if (velda::Failed(r)) return r;
  m_publishEvent.Reset(publishEvent);

  Trace(g_root, 500, "CON\tInit threads...");
  // The task's pause ends at once when shutdown sets this event.
  ::ResetEvent(m_watchWake.get());
  ::ResetEvent(m_passWake.get());
  // A request left from an earlier run must be gone, and deliveries open, before the task starts
  // below. Shutdown closes deliveries again with CloseAndDrain.
  m_disconnectRequested.store(false);
  m_deliveries.Open();
  // The pool is built on the receiver's system interface, so the receiver has to exist by now.
  // Starting the task is the last step whose failure ends start-up early.
  r = cThreadPoolBase::Init(velda::System(m_pReciever.get()), 1, 500, 3, 1);
  if (velda::Succeeded(r)) r = cThreadTaskBase::Start(m_pool, 3);
  if (velda::Failed(r)) return r;

  // From here on a failure no longer stops the sequence: the result is kept, the remaining steps
  // run, and it is returned at the end.
  const int32_t result = CreateAuxiliaryObjects();

  m_gnxProxy.Start();

  // The event of an earlier start-up is closed first.
  m_disconnectEvent.reset(startup_seams::GetEventCreator()(nullptr, TRUE, FALSE, nullptr));
  // A missing event is only traced. The returned value remains the one from
  // CreateAuxiliaryObjects.
  if (!m_disconnectEvent.valid()) {
    const ruk::result_t error = ruk::Win32ErrorToResult(::GetLastError());
    TRACE_METHOD(300, "CON", "CProductConnector::InitProductConnector",
                 L"Cannot create disconnected event: 0x%x [valid:%u]", static_cast<uint32_t>(error), 0u);
  }

  Trace(g_root, 500, "CON\t[CProductConnector::InitProductConnector]. Init done, error code = %terr", result);
  return result;
}

namespace {

// Creates one object and hands it the notifier; a failure is traced with
// the object's line and leaves the field empty. Returns the wrapper's result.
template <class T>
ruk::result_t CreateWithNotifier(ruk::IServiceLocator* locator, ruk::objptr_t<T>& field, ZQCONN::Notifier* notifier,
                                 const char* failure) {
  // Success with an empty field is possible: it is neither traced nor given a notifier, and the
  // caller sees the success code.
  const ruk::result_t r = MakeAuxiliaryObject(locator, field);
  if (ruk::Failed(r)) {
    Trace(g_root, 300, failure, r);
  } else if (field) {
    field->SetNotifier(notifier);
  }
  return r;
}

}  // namespace

// Tries every object regardless of earlier failures, so one missing product component does not
// cost the others. Only the device control monitor's result reaches the caller; the rest show up
// in the trace alone.
int32_t CProductConnector::CreateAuxiliaryObjects() {
  ruk::IServiceLocator* locator = Locator();
  CreateWithNotifier(locator, m_appStartLogReceiver.receiver, m_pNotifier,
                     "CON\tCannot create application execution log event handler, error code = %terr");
  CreateWithNotifier(locator, m_appControlReceiver.receiver, m_pNotifier,
                     "CON\tCannot create application control event handler, error code = %terr");
  CreateWithNotifier(locator, m_threatEventsReceiver.receiver, m_pNotifier,
                     "CON\tCannot create antimalware_facade event handler, error code = %terr");
  CreateWithNotifier(locator, m_fdeInfoReceiver.receiver, m_pNotifier,
                     "CON\tCannot create FDE info provider event handler, error code = %terr");
  CreateWithNotifier(locator, m_fdeServiceReceiver.receiver, m_pNotifier,
                     "CON\tCannot create FDE service provider event handler, error code = %terr");
  CreateWithNotifier(locator, m_fleErrorsReceiver.receiver, m_pNotifier,
                     "CON\t[FLE] Cannot create FLE event handler, error code = %terr");

  // The start-up's own reference to the callback ends with this scope; the
  // field keeps one of its own.
  ruk::objptr_t<connector::encryption_common::AgentCallback> callback;
  // Made without CreateWithNotifier, since this object is not given the notifier. The field is set
  // only when an object really came back.
  const ruk::result_t callbackResult = MakeAuxiliaryObject(locator, callback);
  if (ruk::Failed(callbackResult) || !callback) {
    Trace(g_root, 300, "CON\tCannot create an instance of encryption agent callback, error code = %terr",
          static_cast<velda::result_t>(RukResultToVeldaError(callbackResult)));
  } else {
    m_agentCallback = callback;
  }

  const ruk::result_t monitorResult = CreateWithNotifier(
      locator, m_deviceControlMonitor, m_pNotifier, "CON\tCannot create device control monitor, error code = %terr");

  // Handled apart from the helper because an empty field counts as a failure here and is traced
  // too.
  const ruk::result_t managerResult = MakeAuxiliaryObject(locator, m_apsObjectsManager);
  if (ruk::Failed(managerResult) || !m_apsObjectsManager) {
    Trace(g_root, 300, "CON\tCannot create ApsObjectsManager, error=%08X", managerResult);
  } else {
    m_apsObjectsManager->SetNotifier(m_pNotifier);
  }
  return monitorResult;
}

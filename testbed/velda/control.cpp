// The control interface of vdremote.dll, over the tables of its parts.
#include "testbed/velda/control.h"

#include "common/fixed_roots.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/environment.h"
#include "testbed/velda/framework/expansion.h"
#include "testbed/velda/framework/heap.h"
#include "testbed/velda/framework/receiver_object.h"
#include "testbed/velda/framework/registry_object.h"
#include "testbed/velda/framework/remote_api.h"
#include "testbed/velda/framework/root.h"
#include "testbed/velda/framework/thread_pool_object.h"
#include "testbed/velda/framework/trace_function.h"
#include "testbed/velda/product/installed_content.h"
#include "testbed/velda/product/message_delivery.h"
#include "testbed/velda/product/product_control.h"
#include "testbed/velda/product/product_stub.h"

namespace velda::testbed {

PackagingControl& ThePackagingControl();

namespace {

// Objects the root holds are closed between tests; what they were is
// reported first by the leak check.
void ResetObjects() {
  // Only objects directly under the root are closed here; anything deeper is left to its
  // ancestor's CloseTree. Each entry is looked up again by FromObject, and one that no longer
  // resolves is skipped.
  for (const ObjectInfo& info : LiveObjectInfos()) {
    ObjectBase* object = ObjectBase::FromObject(info.object);
    if (object && object->Parent() == &TheRoot()) object->CloseTree();
  }
  TheRoot().Reset();
}

// Adds one text for each object still live. It has to run before ResetObjects, which closes the
// objects this check would report.
void CheckObjects(std::vector<std::string>& problems) {
  for (const ObjectInfo& info : LiveObjectInfos())
    problems.push_back("framework object of interface " + std::to_string(info.interfaceId) + ", kind " +
                       std::to_string(info.kindId) + " not closed");
}

// Constructing this static object registers the pair while the module loads. RunResetHooks and
// RunLeakChecks call the hooks in the order of registration, holding the state lock throughout.
StateHooks hooks(&ResetObjects, &CheckObjects);

// Forwards each request to the part that holds the state and keeps none of its own. Where a member
// shares its name with a free function, the call is qualified: a plain ClearFaults() inside the
// class would find the member and recurse without end.
class ControlImpl final : public Control {
 public:
  void Reset() override {
    // A delivery may still need the state lock the reset hooks hold.
    WaitDeliveries();
    // This too comes before the hooks: joining a task that needs the state lock while
    // RunResetHooks holds it would never finish.
    JoinOrphanedPoolTasks();
    RunResetHooks();
    velda::testbed::ClearFaults();
    // Cleared after the hooks, so that calls logged while objects are being closed do not show up
    // in the next test.
    ClearCallLog();
    velda::testbed::SetCallLogging(true);
  }
  // Call it before Reset, which clears away what the checks look for.
  std::vector<std::string> LeftBehind() override { return RunLeakChecks(); }
  void SetClock(qvr::Clock* clock) override { qvr::SetClock(clock); }
  void SetFixedRoots(HKEY machineRoot, const wchar_t* folderBase) override {
    qvr::SetFixedRoots(machineRoot, folderBase);
  }

  void Fail(const std::string& op, velda::result_t result, int skip, int times) override {
    // The empty caller list matches a call from any stack. With skip 2 and times 1, the first two
    // calls pass, the third gets `result` and the fourth passes again. Of several plans for one
    // op, the earliest one that is past its skips and not used up answers, and plans behind it do
    // not count that call.
    PlanFault(op, {}, result, skip, times);
  }
  void FailAt(const std::string& op, const std::vector<const void*>& callers, velda::result_t result, int skip,
              int times) override {
    // The whole captured stack must be equal, not just the innermost address, so the same line
    // reached by another path does not match. An empty list makes this the same as Fail.
    PlanFault(op, callers, result, skip, times);
  }
  void MisreportCount(const std::string& op, int32_t delta, int skip, int times) override {
    // Skews are kept in a list apart from the faults, so a planned skew changes a reported count
    // but never forces a result.
    PlanCountSkew(op, delta, skip, times);
  }
  void ClearFaults() override { velda::testbed::ClearFaults(); }

  // The log is copied under the state lock, so calls made later do not change what the caller
  // holds.
  std::vector<CallRecord> Calls() override { return CallLog(); }
  // Recording stops at 200000 entries, and from then on the counts stand still until the log is
  // cleared.
  size_t CallCount(const std::string& op) override { return CountCalls(op); }
  size_t LoggedCallCount() override { return CallLogLength(); }
  void ClearCalls() override { ClearCallLog(); }
  void SetCallLogging(bool on) override { velda::testbed::SetCallLogging(on); }
  void AsOwnCalls(const std::function<void()>& work) override {
    // Raises a per-thread counter that the destructor lowers again, even if `work` throws, and
    // nested uses add up. Calls that `work` causes on other threads are still logged and faulted.
    OwnCalls own;
    work();
  }

  std::vector<TraceLine> TraceLines() override { return KeptTraceLines(); }
  void ClearTraceLines() override { ClearKeptTraceLines(); }

  size_t LiveHeapBlocks() override { return heap::LiveBlocks(); }
  size_t HeapMisuses() override { return heap::Misuses(); }
  void WatchFreedHeapBlocks(const std::wstring& marker) override { heap::WatchFreedBlocks(marker); }
  size_t FreedHeapBlocksHoldingMarker() override { return heap::FreedBlocksHoldingMarker(); }

  velda::IRoot* Root() override { return &TheRoot(); }
  std::vector<ObjectInfo> LiveObjects() override { return LiveObjectInfos(); }
  RegistryObjectInfo RegistryObject(velda::IObject* object) override {
    // Held from the lookup to the last read, so the fields belong to one state of the object as
    // far as other holders of this lock are concerned.
    StateGuard guard(StateLock());
    auto* registry = velda::testbed::RegistryObject::From(object);
    if (!registry) return RegistryObjectInfo{false, L"", false, false};
    return RegistryObjectInfo{true, registry->Path(), registry->ReadOnly(), registry->Created()};
  }
  velda::result_t OpenRegistryObjectKey(velda::IObject* object, bool create, HKEY* out) override {
    auto* registry = velda::testbed::RegistryObject::From(object);
    // `out` is not written in this case, so the caller must check the result before using or
    // closing the key.
    if (!registry) return kErrInvalidArgument;
    return registry->OpenKey(create, out);
  }
  velda::IObject* EnvironmentObject() override { return velda::testbed::EnvironmentObject(); }

  int InitCount() override { return velda::testbed::InitCount(); }
  int DeinitCount() override { return velda::testbed::DeinitCount(); }
  void RemoveRemoteApiProperty() override { TheRoot().RemoveRemoteApi(); }

  void AddKnownPlugin(const std::string& name) override { TheRoot().AddKnownPlugin(name); }
  std::vector<std::string> LoadedPlugins() override { return TheRoot().LoadedPlugins(); }

  void SetProductRunning(bool running) override { velda::testbed::SetProductRunning(running); }
  void AddNamedObject(const std::string& name) override { AddPlainNamedObject(name); }
  void KillProxies() override { velda::testbed::KillProxies(); }
  size_t LiveProxies() override { return velda::testbed::LiveProxies(); }
  std::vector<ProgramRun> ProgramRuns() override { return velda::testbed::ProgramRuns(); }

  std::vector<PoolTaskInfo> PoolTasks() override { return PoolTaskInfos(); }

  void SetProductVariable(const std::wstring& name, const std::wstring& value) override {
    velda::testbed::SetProductVariable(name, value);
  }

  velda::result_t DeliverMessage(velda::IObject* receiver, uint32_t msgClass, uint32_t msgId, void* buffer,
                                 uint32_t* size) override {
    return DeliverToReceiver(receiver, msgClass, msgId, buffer, size);
  }

  // Product and Packaging return the address of a referenced object, so their result is never
  // null.
  ProductControl* Product() override { return &TheProductControl(); }
  AppStartLogControl* AppStartLog() override { return TheAppStartLogControl(); }
  ThreatManagerControl* Threats() override { return TheThreatManagerControl(); }
  QuarantineControl* Quarantine() override { return TheQuarantineControl(); }
  EventSourcesControl* EventSources() override { return TheEventSourcesControl(); }
  EncryptionControl* Encryption() override { return TheEncryptionControl(); }
  DeviceControlControl* DeviceControl() override { return TheDeviceControlControl(); }
  VulnerabilityStorageControl* Vulnerabilities() override { return TheVulnerabilityStorageControl(); }
  HipsControl* Hips() override { return TheHipsControl(); }
  GnxApsStoreControl* GnxApsStore() override { return TheGnxApsStoreControl(); }
  PackagingControl* Packaging() override { return &ThePackagingControl(); }
  std::vector<std::string> LoadInstalledContent(const std::wstring& path) override {
    return velda::testbed::LoadInstalledContent(path);
  }
};

}  // namespace
}  // namespace velda::testbed

// Every caller gets the same object, built on the first call and owned by the module. Control's
// protected destructor keeps callers from deleting it through the pointer.
extern "C" velda::testbed::Control* VdTestControl() {
  static velda::testbed::ControlImpl control;
  // Whoever takes the control drives the product: it starts empty.
  velda::testbed::NoteControlTaken();
  return &control;
}

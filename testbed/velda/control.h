// The control interface of the simulated framework (vdremote.dll): what a
// test or a host sees of the framework's state and what it can force. Tests
// link vdremote.dll's import library and reach, through VdTestControl, the
// very instance the connector loaded.
//
// Operation names used by the call log and the fault plan: "api.N" (API
// table entry N), "root.N" (root slot N), "sys.N" (object-system slot N on
// any object), "func.P.IIIIIIII" (a registered function of plug-in P with the
// id in eight lower-case hex digits, e.g. "func.1.5ec5256c" for the trace
// function), "pool.N" (slot N of a thread pool's own interface,
// sdk/velda/thread_pool.h; "pool.end" is logged, never forced, when a task's
// thread has given its last state), and the exports "VDGetAPI", "VDGetObjectProxy",
// "VDReleaseObjectProxy", "VDGetRemoteServiceLocator".
//
// Root slots 27 and 28 record the descriptor's serid as their argument.
// A forced slot that returns a value instead of a result answers with it:
// slot 4 returns the forced value, slot 62 returns null.
//
// Choices the framework leaves open, made here once:
// - "%terr" in a trace format prints the result as "0x%08x" (e.g. 0x8000006b).
// - Custom property ids (root slot 3) are 0x40000000 | type | n, n from 1.
// - A registry object's root-path property (0x20901005) set to a text that
//   does not start with a hive name ("HKEY_LOCAL_MACHINE", "HKLM",
//   "HKEY_CURRENT_USER", "HKCU") names a subkey of the path it holds; the flag
//   0x20601000 = 1 makes the object read-only. Keys are opened on use, under
//   the fixed roots installed here.
// - Unknown function ids resolve to a function answering 0x80000043.
// - A trace line reaches the output callback (root property 0x21f01000) when
//   its level is at most the root's trace level (slot 32); until a level is
//   set every line does.
//
// Threading: every member may be called from any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "sdk/velda/object.h"
#include "sdk/velda/root.h"
#include "testbed/velda/framework/packaging_control.h"
#include "testbed/velda/product/product_control.h"
#include "testbed/velda/product/app_start_log_control.h"
#include "testbed/velda/product/event_source_control.h"
#include "testbed/velda/product/hips_control.h"
#include "testbed/velda/product/gnx_aps_store_control.h"
#include "testbed/velda/product/threat_manager_control.h"
#include "testbed/velda/product/quarantine_control.h"
#include "testbed/velda/product/encryption_control.h"
#include "testbed/velda/product/device_vulnerability_control.h"

namespace velda::testbed {

struct CallRecord {
  std::string op;
  const void* object;          // the object called, or the variable for root.14
  std::vector<uint32_t> args;  // the call's numeric arguments, in order
  std::string text;            // its text argument (name, program), if any
  // Where it was called from: the return addresses of the calling stack,
  // innermost first, as far as the frames can be walked. Two calls with the
  // same op and the same callers are the same call made again from the same
  // place (a loop's rounds).
  std::vector<const void*> callers;
  DWORD thread;  // the calling thread's id
};

struct TraceLine {
  uint32_t level;
  std::string text;
};

struct ObjectInfo {
  velda::IObject* object;
  uint32_t interfaceId;
  uint32_t kindId;
  bool created;  // creation finished
};

struct RegistryObjectInfo {
  bool found;           // the object is a live registry object
  std::wstring path;    // the root path it holds, as set
  bool readOnly;        // flag 0x20601000
  bool created;         // creation finished
};

struct ProgramRun {
  int32_t session;
  std::string program;
  std::string arguments;
};

// One task of a live thread pool (interface 61010): the states its callback
// has been given so far (2, 3, 4) and whether it has completed.
struct PoolTaskInfo {
  velda::IObject* pool;
  uint32_t taskId;
  uint32_t value;  // the posting value
  std::vector<uint32_t> states;
  bool finished;
};

class Control {
 public:
  // Forgets calls, faults, trace lines, plug-ins loaded, root properties set
  // by the connector; closes objects and frees heap blocks left behind.
  virtual void Reset() = 0;
  // Problems a test left behind: live heap blocks, live objects and proxies,
  // heap misuse. Empty when clean.
  virtual std::vector<std::string> LeftBehind() = 0;
  // The module's seams (null / (null, null) restore the real ones).
  virtual void SetClock(qvr::Clock* clock) = 0;
  virtual void SetFixedRoots(HKEY machineRoot, const wchar_t* folderBase) = 0;

  // Fault plan: after `skip` calls of `op`, the next `times` calls (-1: all)
  // return `result` without doing anything.
  virtual void Fail(const std::string& op, velda::result_t result, int skip = 0, int times = 1) = 0;
  // The same, counting only the calls of `op` made from `callers` (a call
  // log record's stack): one call site, whatever other threads call meanwhile.
  virtual void FailAt(const std::string& op, const std::vector<const void*>& callers, velda::result_t result,
                      int skip = 0, int times = 1) = 0;
  // After `skip` calls of an IO's read or write ("io.0", "io.1"), the next
  // `times` calls move their bytes but report `delta` more (or fewer) than
  // they moved, never below 0. ClearFaults forgets these too.
  virtual void MisreportCount(const std::string& op, int32_t delta, int skip = 0, int times = 1) = 0;
  virtual void ClearFaults() = 0;

  // Call log.
  virtual std::vector<CallRecord> Calls() = 0;
  virtual size_t CallCount(const std::string& op) = 0;
  // The log's length: Calls().size() without copying the log.
  virtual size_t LoggedCallCount() = 0;
  virtual void ClearCalls() = 0;

  // Trace lines formatted by the trace function, with their levels.
  virtual std::vector<TraceLine> TraceLines() = 0;
  virtual void ClearTraceLines() = 0;

  // Heap.
  virtual size_t LiveHeapBlocks() = 0;
  virtual size_t HeapMisuses() = 0;  // frees or reallocations of unknown blocks
  // The secret watch: blocks freed while they still hold the marker's UTF-16
  // text, counted from the call on (an empty marker ends the watch).
  virtual void WatchFreedHeapBlocks(const std::wstring& marker) = 0;
  virtual size_t FreedHeapBlocksHoldingMarker() = 0;

  // Objects.
  virtual velda::IRoot* Root() = 0;
  virtual std::vector<ObjectInfo> LiveObjects() = 0;  // every object but the root
  virtual RegistryObjectInfo RegistryObject(velda::IObject* object) = 0;
  // Opens the real key a registry object stands for (caller closes it).
  virtual velda::result_t OpenRegistryObjectKey(velda::IObject* object, bool create, HKEY* out) = 0;
  // The object handed over as the environment (import row 33), if any.
  virtual velda::IObject* EnvironmentObject() = 0;

  // Framework API state.
  virtual int InitCount() = 0;    // entry 0 calls that succeeded
  virtual int DeinitCount() = 0;  // entry 1 calls
  virtual void RemoveRemoteApiProperty() = 0;  // the root's "cpnVELDA_REMOTE_API"

  // Plug-ins (root slot 39): the names that load, and those loaded.
  virtual void AddKnownPlugin(const std::string& name) = 0;
  virtual std::vector<std::string> LoadedPlugins() = 0;

  // Simulated product behind entries 8, 14, 16 and 19.
  virtual void SetProductRunning(bool running) = 0;
  // Makes `name` a named object whose proxies are plain framework objects.
  virtual void AddNamedObject(const std::string& name) = 0;
  virtual void KillProxies() = 0;  // every proxy held now is dead
  virtual size_t LiveProxies() = 0;
  virtual std::vector<ProgramRun> ProgramRuns() = 0;

  // Thread pools: the tasks of every live pool, in posting order.
  virtual std::vector<PoolTaskInfo> PoolTasks() = 0;

  // Product variables the expansion message (root message 0x7cf3d716,
  // 0x4eed86ca) replaces in %name% form; Reset forgets them.
  virtual void SetProductVariable(const std::wstring& name, const std::wstring& value) = 0;

  // Delivers a message to a receiver object (interface 9) as the framework
  // does: its receive procedure runs on a framework thread of its own with
  // (receiver, class, id, null, null, null, buffer, size); the answer is the
  // procedure's result (0x80000046: no live receiver, or a closed one;
  // 0x8000004B: no procedure set). A receiver closed during a delivery
  // is deleted only when the delivery has returned, as a real framework
  // keeps it; its close does not wait.
  virtual velda::result_t DeliverMessage(velda::IObject* receiver, uint32_t msgClass, uint32_t msgId,
                                         void* buffer, uint32_t* size) = 0;

  // The simulated product's own control (testbed/velda/product/product_control.h).
  virtual ProductControl* Product() = 0;

  // The product's application start log.
  virtual AppStartLogControl* AppStartLog() = 0;

  // Temporary files and the container reader (framework/packaging_control.h).
  virtual PackagingControl* Packaging() = 0;

  // The product's threat manager (product/threat_manager_control.h).
  virtual ThreatManagerControl* Threats() = 0;

  // The product's event sources firing (product/event_source_control.h).
  virtual EventSourcesControl* EventSources() = 0;

  // The product's quarantine storage (product/quarantine_control.h).
  virtual QuarantineControl* Quarantine() = 0;

  // The product's encryption services (product/encryption_control.h).
  virtual EncryptionControl* Encryption() = 0;

  // The product's host intrusion prevention component (product/hips_control.h).
  virtual HipsControl* Hips() = 0;

  // The product's GNX store of APS objects (product/gnx_aps_store_control.h).
  virtual GnxApsStoreControl* GnxApsStore() = 0;

  // The product's device control and vulnerability storage
  // (product/device_vulnerability_control.h).
  virtual DeviceControlControl* DeviceControl() = 0;
  virtual VulnerabilityStorageControl* Vulnerabilities() = 0;

  // Switches the call log off (benchmarks: a logged call costs more than the
  // work it records) and on again; a reset switches it on.
  virtual void SetCallLogging(bool on) = 0;
  // Runs `work` with this thread's calls kept out of the log and the fault
  // plan (framework/calls.h, OwnCalls): what a test makes for itself (a
  // record it then delivers) is not a call the framework was asked. Other
  // threads' calls are logged and faulted meanwhile.
  virtual void AsOwnCalls(const std::function<void()>& work) = 0;

  // Adds the product installation a data file describes (the form of
  // product/installed_content.txt, which a process that never takes this
  // control gets on the framework's first start); the problems found, one
  // text each (empty: the whole file was taken).
  virtual std::vector<std::string> LoadInstalledContent(const std::wstring& path) = 0;

 protected:
  ~Control() = default;
};

}  // namespace velda::testbed

extern "C" velda::testbed::Control* VdTestControl();

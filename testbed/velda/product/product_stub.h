// The simulated product behind the remote API's entries 8, 14, 16 and 19 and
// the exports VDGetObjectProxy, VDReleaseObjectProxy and
// VDGetRemoteServiceLocator: named objects whose proxies the framework hands
// out, their liveness, and the product programs it was asked to run (a run
// of "qvr.exe" with "-s" brings a stopped product up again).
//
// A part of the simulated product makes an object reachable by name with a
// NamedObjectRegistrar (its factory builds the proxy's object) and answers
// VDGetRemoteServiceLocator by setting RemoteServiceLocatorProvider().
//
// Threading: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/velda/api.h"
#include "testbed/velda/control.h"
#include "testbed/velda/framework/object_base.h"

namespace velda::testbed {

using NamedObjectFactory = ObjectBase* (*)(const std::string& name);
struct NamedObjectRegistrar {
  NamedObjectRegistrar(const std::string& name, NamedObjectFactory factory);
};
void AddPlainNamedObject(const std::string& name);

using RemoteServiceLocatorFn = result_t (*)(velda::IObject* proxy, ruk::IServiceLocator** out);
RemoteServiceLocatorFn& RemoteServiceLocatorProvider();

// The operations, with the name the call is recorded and forced under.
result_t GetObjectProxy(const std::string& op, int32_t processId, const char* name, velda::IObject** out);
result_t ReleaseObjectProxy(const std::string& op, velda::IObject* proxy);
result_t IsObjectProxyAlive(velda::IObject* proxy);
result_t RunProductProgram(int32_t session, const char* program, const char* arguments, uint32_t a4, uint32_t a5,
                           uint32_t a6, uint32_t a7);
result_t GetRemoteServiceLocator(velda::IObject* proxy, ruk::IServiceLocator** out);

void SetProductRunning(bool running);
void KillProxies();
size_t LiveProxies();
std::vector<ProgramRun> ProgramRuns();

}  // namespace velda::testbed

/*
 * Simulates a product whose named objects are reached through proxies. A name is looked up among
 * factories registered by other parts and plain names added at run time; the object made for it
 * stays in the proxy list until it is released. One running flag decides whether lookups succeed
 * and proxies count as alive, and a recorded run of the service start sets it again. The
 * operations pass EnterCall first, so a forced result returns before any state changes.
 */
#include "testbed/velda/product/product_stub.h"

#include <windows.h>

#include <algorithm>

#include "testbed/velda/framework/calls.h"

namespace velda::testbed {
namespace {

// The product's program and the argument that starts its service.
constexpr char kProductProgram[] = "qvr.exe";
constexpr char kServiceStartArgument[] = "-s";

// The interface id the framework gives proxies of plain named objects.
constexpr uint32_t kIidPlainProxy = 0xFFFF0001u;

// A killed proxy stays in the list with alive false, so it can still be released and is still
// reported when it is not.
struct Proxy {
  ObjectBase* object;
  std::string name;
  bool alive;
};

struct ProductState {
  bool running = true;
  std::vector<std::pair<std::string, NamedObjectFactory>> registered;  // by the product's own parts
  std::vector<std::string> plain;                                        // added by tests
  std::vector<Proxy> proxies;
  std::vector<ProgramRun> runs;
};

ProductState& State() {
  static auto* state = new ProductState;
  return *state;
}

ObjectBase* CreatePlain(const std::string&) { return new PlainObject(nullptr, kIidPlainProxy, 0); }

// Leaves the registered factories in place: they come from registrar constructors, which would not
// run again after a reset.
void ResetProduct() {
  ProductState& state = State();
  for (Proxy& proxy : state.proxies) proxy.object->CloseTree();
  state.proxies.clear();
  state.plain.clear();
  state.runs.clear();
  state.running = true;
}

void CheckProduct(std::vector<std::string>& problems) {
  for (const Proxy& proxy : State().proxies) problems.push_back("proxy of \"" + proxy.name + "\" not released");
}

StateHooks hooks(&ResetProduct, &CheckProduct);

// Ignores case, so "QVR.EXE" also matches the product's program.
bool SameName(const std::string& a, const char* b) { return ::lstrcmpiA(a.c_str(), b) == 0; }

}  // namespace

// Can run during static initialization of another source file, because State() builds the tables
// on first use.
NamedObjectRegistrar::NamedObjectRegistrar(const std::string& name, NamedObjectFactory factory) {
  StateGuard guard(StateLock());
  State().registered.emplace_back(name, factory);
}

void AddPlainNamedObject(const std::string& name) {
  StateGuard guard(StateLock());
  State().plain.push_back(name);
}

RemoteServiceLocatorFn& RemoteServiceLocatorProvider() {
  static RemoteServiceLocatorFn provider = nullptr;
  return provider;
}

result_t GetObjectProxy(const std::string& op, int32_t processId, const char* name, velda::IObject** out) {
  result_t forced;
  if (EnterCall(op, nullptr, {static_cast<uint32_t>(processId)}, name ? name : "", &forced)) return forced;
  if (!name || !out) return kErrInvalidArgument;
  StateGuard guard(StateLock());
  ProductState& state = State();
  if (!state.running) return kErrNotFound;
  NamedObjectFactory factory = nullptr;
  for (auto& entry : state.registered)
    if (SameName(entry.first, name)) factory = entry.second;
  // Neither loop stops at a match, so the last one counts: a plain name overrides a registered
  // factory of the same name.
  for (auto& plain : state.plain)
    if (SameName(plain, name)) factory = &CreatePlain;
  if (!factory) return kErrNotFound;
  ObjectBase* object = factory(name);
  if (!object) return kErrOutOfMemory;
  state.proxies.push_back(Proxy{object, name, true});
  *out = object->Self();
  return kOk;
}

// Matches by interface pointer; an unknown or already released proxy gives kErrInvalidArgument.
// The entry leaves the list before its object is closed.
result_t ReleaseObjectProxy(const std::string& op, velda::IObject* proxy) {
  result_t forced;
  if (EnterCall(op, proxy, {}, "", &forced)) return forced;
  StateGuard guard(StateLock());
  auto& proxies = State().proxies;
  auto it = std::find_if(proxies.begin(), proxies.end(), [&](const Proxy& p) { return p.object->Self() == proxy; });
  if (it == proxies.end()) return kErrInvalidArgument;
  ObjectBase* object = it->object;
  proxies.erase(it);
  object->CloseTree();
  return kOk;
}

// Tells three cases apart: kOk for a listed proxy of a running product, kErrNotReady when the
// proxy was killed or the product is stopped, and kErrInvalidArgument for a pointer not in the
// list. A proxy that was not killed answers kOk again once the product is back up.
result_t IsObjectProxyAlive(velda::IObject* proxy) {
  result_t forced;
  if (EnterCall(ApiOp(19), proxy, {}, "", &forced)) return forced;
  StateGuard guard(StateLock());
  for (const Proxy& p : State().proxies)
    if (p.object->Self() == proxy) return p.alive && State().running ? kOk : kErrNotReady;
  return kErrInvalidArgument;
}

result_t RunProductProgram(int32_t session, const char* program, const char* arguments, uint32_t a4, uint32_t a5,
                           uint32_t a6, uint32_t a7) {
  // Null parts become empty, so the recorded text can be built before program is checked:
  // "qvr.exe" with "-s" gives "qvr.exe -s".
  std::string text = std::string(program ? program : "") + " " + (arguments ? arguments : "");
  result_t forced;
  if (EnterCall(ApiOp(8), nullptr, {static_cast<uint32_t>(session), a4, a5, a6, a7}, text, &forced)) return forced;
  if (!program) return kErrInvalidArgument;
  StateGuard guard(StateLock());
  // The run is only noted down, whatever the program; no process is started.
  State().runs.push_back(ProgramRun{session, program, arguments ? arguments : ""});
  // The product's service start brings a product that was killed back up.
  if (SameName(kProductProgram, program) && arguments && ::lstrcmpA(arguments, kServiceStartArgument) == 0)
    State().running = true;
  return kOk;
}

// Calls the provider without holding the state lock. Until a part sets one, the answer is
// kErrNotImplemented.
result_t GetRemoteServiceLocator(velda::IObject* proxy, ruk::IServiceLocator** out) {
  result_t forced;
  if (EnterCall("VDGetRemoteServiceLocator", proxy, {}, "", &forced)) return forced;
  if (!proxy || !out) return kErrInvalidArgument;
  RemoteServiceLocatorFn provider = RemoteServiceLocatorProvider();
  if (!provider) return kErrNotImplemented;
  return provider(proxy, out);
}

void SetProductRunning(bool running) {
  StateGuard guard(StateLock());
  State().running = running;
}

void KillProxies() {
  StateGuard guard(StateLock());
  for (Proxy& p : State().proxies) p.alive = false;
}

// Counts proxies not yet released, including those marked dead by KillProxies().
size_t LiveProxies() {
  StateGuard guard(StateLock());
  return State().proxies.size();
}

std::vector<ProgramRun> ProgramRuns() {
  StateGuard guard(StateLock());
  return State().runs;
}

}  // namespace velda::testbed

/*
 * Builds a service locator step by step, with the host writing straight into the locator's public
 * members. Each service created from the module receives the half-built locator, so it can find
 * only what an earlier step has stored; the creation order in Build is therefore part of the
 * design. Lookups go to a fixed table of ids first and to the registry for the rest. Teardown
 * serves both the destructor and a failed constructor, and unloads the module after the locator's
 * members are released. The thread context at the end is given to the pool and works on the pool's
 * threads.
 */
#include "platform/platform_service_locator.h"

#include "common/barriers.h"

#include "platform/system_calls.h"
#include "platform/system_uptime.h"
#include "ruk/alloc_std.h"
#include "ruk/exception.h"
#include "ruk/object_client.h"
#include "ruk/path.h"
#include "ruk/result.h"
#include "ruk/service_locator_registry.h"
#include "ruk/service_registry.h"
#include "ruk/service_strategy.h"
#include "ruk/simple_object_base.h"

namespace qvrmain {
namespace {

constexpr const char kFile[] = "platform_service_locator";

// Traces of objects living on the platform locator go nowhere.
class DummyTracer final : public ruk::SimpleObjectBase<ruk::NoServiceStrategy, ruk::ITracer> {
 public:
  // Both calls refuse and leave their pointers untouched, so a caller has to look at the result
  // before using a buffer.
  ruk::result_t GetBuffer(uint32_t, char**, uint32_t) override { return ruk::eNotImplemented; }
  ruk::result_t Write(char*, uint32_t) override { return ruk::eNotImplemented; }
};

}  // namespace

class PlatformServiceLocator final
    : public ruk::SimpleObjectBase<ruk::NoServiceStrategy, ruk::IServiceLocator> {
 public:
  // A table id is answered by its member alone: sid is not looked at, and while the member is
  // still null the answer is eNoInterface, without asking the registry. Other ids go to the
  // registry once it is stored. Any result except eNoInterface is returned as it came, errors
  // included; eNoInterface ends below with a null out pointer.
  ruk::result_t GetService(uint32_t iid, uint32_t sid, void** out) override {
    ruk::IObject* member = MemberFor(iid);
    if (member) {
      ruk::result_t result = member->QueryInterface(iid, out);
      if (result != ruk::eNoInterface) return result;
    } else if (!IsTableId(iid) && locatorRegistry) {
      ruk::result_t result = locatorRegistry->GetService(iid, sid, out);
      if (result != ruk::eNoInterface) return result;
    }
    *out = nullptr;
    return ruk::eNoInterface;
  }

  ruk::objptr_t<ruk::IAllocator> allocator;
  ruk::objptr_t<ruk::ITracer> tracer;
  ruk::objptr_t<ruk::IObject> serviceA;
  ruk::objptr_t<ruk::IObject> serviceB;
  ruk::objptr_t<ruk::IObject> serviceC;
  ruk::objptr_t<ruk::IObject> serviceD;
  ruk::objptr_t<ruk::IServiceLocator> locatorRegistry;
  ruk::objptr_t<ruk::IThreadPool> threadPool;
  ruk::objptr_t<system_services::ISystemUptime> uptime;

 private:
  // After the host's Teardown the members are already null and these resets do nothing.
  ~PlatformServiceLocator() {
    // Whatever the host did not release itself, in the member's own order.
    uptime.reset();
    threadPool.reset();
    locatorRegistry.reset();
    serviceD.reset();
    serviceC.reset();
    serviceB.reset();
    serviceA.reset();
    tracer.reset();
    allocator.reset();
  }

  // Must list the same ids as MemberFor. An id present only there would reach the registry while
  // its member is null, and something registered could answer in the member's place.
  static bool IsTableId(uint32_t iid) {
    switch (iid) {
      case ruk::IThreadPool::IID:
      case system_services::ISystemUptime::IID:
      case ruk::IAllocator::IID:
      case ruk::ITracer::IID:
      case ruk::IID_ServiceA:
      case ruk::IID_ServiceA2:
      case ruk::IID_ServiceA3:
      case ruk::IID_ServiceB:
      case ruk::IID_ServiceB2:
      case ruk::IID_ServiceB3:
      case ruk::IID_ServiceC:
      case ruk::IID_ServiceD:
        return true;
      default:
        return false;
    }
  }

  ruk::IObject* MemberFor(uint32_t iid) const {
    switch (iid) {
      case ruk::IThreadPool::IID:
        return threadPool.get();
      case system_services::ISystemUptime::IID:
        return uptime.get();
      case ruk::IAllocator::IID:
        return allocator.get();
      case ruk::ITracer::IID:
        return tracer.get();
      case ruk::IID_ServiceA:
      case ruk::IID_ServiceA2:
      case ruk::IID_ServiceA3:
        return serviceA.get();
      case ruk::IID_ServiceB:
      case ruk::IID_ServiceB2:
      case ruk::IID_ServiceB3:
        return serviceB.get();
      case ruk::IID_ServiceC:
        return serviceC.get();
      case ruk::IID_ServiceD:
        return serviceD.get();
      default:
        return nullptr;
    }
  }
};

PlatformServiceLocatorHost::PlatformServiceLocatorHost(const ruk::string16_t& folder) {
  try {
    // If this throws, the host's destructor does not run, because the object was never fully
    // constructed; the handler has to clean up itself.
    Build(folder);
  } catch (...) {
    // The members' own destruction order would free the module first; undo
    // in the teardown order instead, so nothing stays loaded or registered.
    Teardown();
    throw;
  }
}

PlatformServiceLocatorHost::~PlatformServiceLocatorHost() { Teardown(); }

// Lends the pointer without adding a reference for the caller.
ruk::IServiceLocator* PlatformServiceLocatorHost::GetLocator() const { return m_locator.get(); }

void PlatformServiceLocatorHost::Build(const ruk::string16_t& folder) {
  // A folder that is empty or not absolute would load "service" from wherever
  // the current drive and folder point: code nobody chose.
  if (!ruk::filesystem::IsAbsolutePath(folder))
    ruk::detail::ThrowFailedResult(kFile, 30, L"ruk::filesystem::IsAbsolutePath(folder)", ruk::eInvalidArgument);

  m_locator.Attach(new PlatformServiceLocator());
  PlatformServiceLocator& locator = *m_locator;

  ruk::string16_t modulePath(folder);
  ruk::filesystem::PathAppend(modulePath, L"service");
  m_serviceModule.Load(modulePath);

  locator.allocator.reset();
  ruk::CreateInstance<ruk::AllocStd>(locator.allocator.Ref());

  ruk::objptr_t<ruk::IServiceLocator> locatorRegistry;
  ruk::objptr_t<ruk::IServiceLocator> serviceRegistry;
  ruk::CreateInstance<ruk::ServiceLocatorRegistry>(locatorRegistry.Ref());
  ruk::CreateInstance<ruk::ServiceRegistry>(serviceRegistry.Ref());
  // A registry without this interface leaves the pointer null and takes the same failure path as a
  // refused Register. The registry is stored in the locator only after it holds the service
  // registry.
  ruk::objptr_t<ruk::IServiceLocatorRegistry> registryFace;
  locatorRegistry->QueryInterface(ruk::IServiceLocatorRegistry::IID, registryFace.VoidRef());
  ruk::result_t result =
      registryFace ? registryFace->Register(serviceRegistry.get()) : ruk::eNoInterface;
  if (result < 0)
    ruk::detail::ThrowFailedResult(
        kFile, 63,
        L"static_cast<ruk::IServiceLocatorRegistry*>(locatorRegistry)->Register(serviceRegistry)",
        result);
  locator.locatorRegistry.reset();
  locator.locatorRegistry = locatorRegistry;

  locator.tracer.Attach(new DummyTracer());

  // The services are created in the order A, B, C, D, each with the locator as it stands. While A
  // is being created, a request for B's id gives eNoInterface, but the allocator, the tracer and
  // the registry already answer.
  m_serviceModule.CreateServiceInstance(&locator, ruk::CLSID_ServiceA, ruk::IID_ServiceA,
                                        locator.serviceA.VoidRef());
  m_serviceModule.CreateServiceInstance(&locator, ruk::CLSID_ServiceB, ruk::IID_ServiceB,
                                        locator.serviceB.VoidRef());
  m_serviceModule.CreateServiceInstance(&locator, ruk::CLSID_ServiceC, ruk::IID_ServiceC,
                                        locator.serviceC.VoidRef());
  m_serviceModule.CreateServiceInstance(&locator, ruk::CLSID_ServiceD, ruk::IID_ServiceD,
                                        locator.serviceD.VoidRef());

  ruk::objptr_t<ruk::IThreadPool> pool;
  m_serviceModule.CreateServiceInstance(&locator, ruk::CLSID_ThreadPool, pool);
  ruk::ThreadPoolParams params = {};
  // The defaults come first, so parameters not set below keep the pool's own values. The idle
  // timeout of 60000 ms is one minute.
  pool->GetDefaultParams(&params);
  params.minThreads = 1;
  params.maxThreads = 16;
  params.idleTimeoutMs = 60000;
  locator.threadPool.reset();
  // Stored before Init, so the locator already answers for the pool when Init runs. If Init fails,
  // Teardown finds the pool here and releases it.
  locator.threadPool = pool;
  result = pool->Init(&params, &detail::GetThreadPoolContext());
  if (result < 0)
    ruk::detail::ThrowFailedResult(kFile, 47, L"pool->Init(&params, &g_threadPoolContext)", result);

  ruk::objptr_t<system_services::ISystemUptime> systemUptime;
  result = CreateSystemUptime(&locator, systemUptime);
  ruk::objptr_t<system_services::ISystemUptime> answered;
  // Runs only after a successful creation, since systemUptime may be empty otherwise; one check
  // then covers both steps.
  if (result >= 0)
    result = systemUptime->QueryInterface(system_services::ISystemUptime::IID, answered.VoidRef());
  if (result < 0)
    ruk::detail::ThrowFailedResult(kFile, 84,
                                   L"qvrmain::CreateSystemUptime(m_locator, systemUptime)", result);
  locator.uptime.reset();
  locator.uptime = answered;
}

// Has to cope with any stage of Build: a rejected folder leaves no locator, and members not yet
// created are null.
void PlatformServiceLocatorHost::Teardown() {
  if (m_locator) {
    PlatformServiceLocator& locator = *m_locator;
    // The pool first: its threads end before anything they might use goes.
    locator.threadPool.reset();
    locator.uptime.reset();
    locator.serviceC.reset();
    locator.serviceD.reset();
    locator.serviceA.reset();
    locator.serviceB.reset();
    locator.locatorRegistry.reset();
    locator.tracer.reset();
    locator.allocator.reset();
    m_locator.reset();
  }
  // Comes last, because releasing the services and the pool runs code from this module. It is also
  // reached when nothing was loaded.
  m_serviceModule.Unload();
}

namespace detail {
namespace {

ThreadpoolContext g_threadPoolContext;

}  // namespace

ThreadpoolContext& GetThreadPoolContext() { return g_threadPoolContext; }

// Redirection is a setting of the calling thread, so this must run on the pool thread itself. The
// cell keeps the old value for ThreadEnd. Outside WOW64 the cell is returned holding null and
// nothing is switched; if the allocation fails, redirection stays as it was and the context is
// null.
void* ThreadpoolContext::StartThreadOrThrow() {
  auto* cell = static_cast<PVOID*>(::HeapAlloc(::GetProcessHeap(), 0, sizeof(PVOID)));
  if (!cell) return nullptr;
  *cell = nullptr;
  SystemCalls& calls = GetSystemCalls();
  if (calls.IsWow64Process() && !calls.Wow64DisableWow64FsRedirection(cell)) {
    // The last error is read before HeapFree, which could overwrite it.
    ruk::result_t result = ruk::Win32ErrorToResult(::GetLastError());
    ::HeapFree(::GetProcessHeap(), 0, cell);
    ruk::detail::ThrowResultNotEqual("system/detail/windows/wow64_tools", 110,
                                     L"m_controller.Disable()", L"ruk::sOk", result);
  }
  return cell;
}

void* ThreadpoolContext::ThreadStart() {
  // Called on the pool's own thread from the product's module: nothing may
  // unwind into it. A thread whose redirection stays on gets no context, and
  // the trace says so: file access on that thread sees the redirected folders.
  return qvr::barriers::SwallowAndTrace(
      "qvr\tThreadpoolContext::ThreadStart", static_cast<void*>(nullptr), []() -> void* {
        try {
          return StartThreadOrThrow();
        } catch (const ruk::ResultCodeException& e) {
          Trace(g_root, 300,
                "qvr\tThreadpoolContext::ThreadStart. File-system redirection stays on for this pool thread (%terr)",
                e.code());
          return nullptr;
        }
      });
}

// Must run on the thread that got the context from ThreadStart, since the old value belongs to
// that thread. A null context means nothing was switched off and there is no cell to free.
void ThreadpoolContext::ThreadEnd(void* context) {
  if (!context) return;
  auto* cell = static_cast<PVOID*>(context);
  SystemCalls& calls = GetSystemCalls();
  if (calls.IsWow64Process()) calls.Wow64RevertWow64FsRedirection(*cell);
  ::HeapFree(::GetProcessHeap(), 0, cell);
}

}  // namespace detail
}  // namespace qvrmain

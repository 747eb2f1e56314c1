// The connector's own root service locator for the product's platform
// services, and the host that builds and tears it down.
//
// qvrmain::PlatformServiceLocator answers the allocator, the tracer (one that
// discards everything), the four services and the thread pool of the
// product's "service" module, the system uptime service, and passes every
// other id to its locator registry, which holds the service registry that the
// product's modules fill. qvrmain::PlatformServiceLocatorHost loads "service"
// from the product's folder, creates all of that in a fixed order, and tears
// it down in a fixed order before it frees the module.
//
// Threading: the host is built and destroyed on the integration thread under
// the product link's lock. GetService may be called from any thread; it reads
// members that do not change between construction and teardown. The pool's
// threads run between the thread context's start and end, with WOW64
// file-system redirection switched off on a 64-bit system.
//
// Typical use:
//   auto host = std::make_unique<qvrmain::PlatformServiceLocatorHost>(productFolder);
//   ruk::IServiceLocator* locator = host->GetLocator();   // throws above on failure
#pragma once

#include "infrastructure/direct_service_factory.h"
#include "ruk/basic_string.h"
#include "ruk/interfaces.h"
#include "ruk/objptr.h"
#include "sdk/product/platform_services.h"

namespace qvrmain {

class PlatformServiceLocator;

class PlatformServiceLocatorHost {
 public:
  // Builds the locator over the product's folder; throws
  // ruk::InvalidResultException (a folder that is empty or not absolute
  // gives 0x80000046 before anything is loaded) and then leaves nothing
  // loaded or registered.
  explicit PlatformServiceLocatorHost(const ruk::string16_t& folder);
  ~PlatformServiceLocatorHost();
  PlatformServiceLocatorHost(const PlatformServiceLocatorHost&) = delete;
  PlatformServiceLocatorHost& operator=(const PlatformServiceLocatorHost&) = delete;

  ruk::IServiceLocator* GetLocator() const;

 private:
  void Build(const ruk::string16_t& folder);
  void Teardown();

  ruk::objptr_t<PlatformServiceLocator> m_locator;
  ruk::detail::DirectServiceFactory m_serviceModule;
};

namespace detail {

// The pool's thread context: on a process running under WOW64 each pool
// thread runs with file-system redirection off and gets it back at its end.
class ThreadpoolContext final : public ruk::ITPThreadContext {
 public:
  void* ThreadStart() override;
  void ThreadEnd(void* context) override;
  void ThreadIdle() override {}

  // ThreadStart's work: throws ruk::InvalidResultException when redirection
  // cannot be switched off (the cell is freed then).
  static void* StartThreadOrThrow();
};

ThreadpoolContext& GetThreadPoolContext();

}  // namespace detail

}  // namespace qvrmain

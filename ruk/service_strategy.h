// The service strategies of framework objects: what an object keeps of the
// service locator it lives on.
//   - ruk::NoServiceStrategy keeps nothing.
//   - ruk::StoreServiceStrategy keeps the locator and the allocator and
//     tracer it answers (service id 0), one reference each, released on
//     destruction. A locator without either throws ruk::RuntimeError
//     ("GetAllocator error: can't get interface" /
//     "GetTracer error: can't get interface").
// ruk::ObjectRootEx<Strategy> is the base an implementing class names.
//
// Threading: filled in the constructor, read-only afterwards.
#pragma once

#include "ruk/interfaces.h"
#include "ruk/objptr.h"

namespace ruk {

class NoServiceStrategy {
 protected:
  ~NoServiceStrategy() = default;
};

class StoreServiceStrategy {
 public:
  explicit StoreServiceStrategy(IServiceLocator* locator);

  IServiceLocator* GetLocator() const noexcept { return m_locator.get(); }
  IAllocator* GetAllocator() const noexcept { return m_allocator.get(); }
  ITracer* GetTracer() const noexcept { return m_tracer.get(); }

 private:
  objptr_t<IServiceLocator> m_locator;
  objptr_t<IAllocator> m_allocator;
  objptr_t<ITracer> m_tracer;
};

template <class Strategy>
class ObjectRootEx : public Strategy {
 public:
  using Strategy::Strategy;
  ObjectRootEx() = default;

 protected:
  ~ObjectRootEx() = default;
};

}  // namespace ruk

// The object templates of the ruk framework.
//
// An implementing class derives from the interfaces it implements and names
// the ids it answers as `using Interfaces = ruk::InterfaceList<IFirst, ...>;`
// (the first one also answers id 0). ruk::Object<Impl, Factory> adds the
// interlocked reference count and the module-wide count of live objects, and
// implements the three ruk::IObject slots:
//   - QueryInterface answers 0 and each listed id with one added reference;
//     any other id gives 0x80000001 and a null out pointer;
//   - Release at 0 destroys the object the way its factory created it.
//
// Factories (both forward further constructor arguments to Impl and never
// let an exception out; a failed construction frees the object's memory and
// becomes the result of ruk::HandleCurrentException with the prefix
// "Exception during object construction: "):
//   - ruk::SimpleObjectFactory: global new/delete.
//     Object<Impl, SimpleObjectFactory>::CreateInstance(&out, args...)
//   - ruk::LocatorObjectFactory: memory from the locator's ruk::IAllocator;
//     Impl is built as Impl(locator, args...) and must carry the
//     ruk::StoreServiceStrategy part (ruk/service_strategy.h), whose
//     allocator takes the memory back.
//     Object<Impl, LocatorObjectFactory>::CreateInstance(locator, &out, args...)
// A created object has the count 1, owned by the out pointer.
//
// Threading: reference counting and the module count are interlocked; any
// thread may add or drop references.
#pragma once

#include <windows.h>

#include <new>
#include <type_traits>
#include <utility>

#include "ruk/allocation.h"
#include "ruk/handle_exception.h"
#include "ruk/interfaces.h"
#include "ruk/objptr.h"
#include "ruk/result.h"
#include "ruk/service_strategy.h"

namespace ruk {

template <class... I>
struct InterfaceList {};

namespace detail {

// The module-wide count of live framework objects (each module that links
// ruk has its own): raised when an object is built, lowered when it dies.
class ObjectModuleAutoLock {
 public:
  ObjectModuleAutoLock() noexcept;
  ObjectModuleAutoLock(const ObjectModuleAutoLock&) noexcept;
  ~ObjectModuleAutoLock();
  static long GetCount() noexcept;
};

constexpr const char kConstructionPrefix[] = "Exception during object construction: ";

template <class Self>
result_t QueryListed(Self*, iid_t, void**, InterfaceList<>) noexcept {
  return eNoInterface;
}

template <class Self, class First, class... Rest>
result_t QueryListed(Self* self, iid_t iid, void** out, InterfaceList<First, Rest...>) noexcept {
  if (iid == First::IID) {
    First* face = self;
    *out = face;
    face->AddRef();
    return sOk;
  }
  return QueryListed(self, iid, out, InterfaceList<Rest...>());
}

template <class Self, class First, class... Rest>
result_t QueryInterfaceList(Self* self, iid_t iid, void** out, InterfaceList<First, Rest...> list) noexcept {
  if (iid == IObject::IID) {
    First* face = self;
    *out = face;
    face->AddRef();
    return sOk;
  }
  return QueryListed(self, iid, out, list);
}

}  // namespace detail

struct SimpleObjectFactory;
struct LocatorObjectFactory;

template <class Impl, class Factory>
class Object final : public Impl, private detail::ObjectModuleAutoLock {
 public:
  template <class... A>
  explicit Object(A&&... args) : Impl(std::forward<A>(args)...) {}

  long AddRef() override { return ::InterlockedIncrement(&m_refs); }
  long Release() override {
    const long count = ::InterlockedDecrement(&m_refs);
    if (count == 0) Factory::Destroy(this);
    return count;
  }
  result_t QueryInterface(iid_t iid, void** out) override {
    const result_t r = detail::QueryInterfaceList(this, iid, out, typename Impl::Interfaces());
    if (Failed(r)) *out = nullptr;
    return r;
  }

  // Forwards to the factory's creation (see the header comment).
  template <class... A>
  static result_t CreateInstance(A&&... args) noexcept {
    return Factory::template Create<Object>(std::forward<A>(args)...);
  }

 private:
  friend struct SimpleObjectFactory;
  friend struct LocatorObjectFactory;
  ~Object() = default;

  volatile LONG m_refs = 1;
};

struct SimpleObjectFactory {
  // On failure *out is left as it was.
  template <class ObjectT, class I, class... A>
  static result_t Create(I** out, A&&... args) noexcept {
    return detail::ResultBarrier(nullptr, detail::kConstructionPrefix, [&]() -> result_t {
      // A throwing constructor gives the memory back inside the new-expression.
      ObjectT* object = new ObjectT(std::forward<A>(args)...);
      *out = object;
      return sOk;
    });
  }

  template <class ObjectT>
  static void Destroy(ObjectT* object) noexcept {
    delete object;
  }
};

struct LocatorObjectFactory {
  // *out is null unless the object was created.
  template <class ObjectT, class I, class... A>
  static result_t Create(IServiceLocator* locator, I** out, A&&... args) noexcept {
    static_assert(std::is_base_of<StoreServiceStrategy, ObjectT>::value,
                  "objects of the locator factory keep their allocator in ruk::StoreServiceStrategy");
    *out = nullptr;
    return detail::ResultBarrier(locator, detail::kConstructionPrefix, [&]() -> result_t {
      objptr_t<IAllocator> allocator;
      const result_t r = locator->GetService(IAllocator::IID, 0, allocator.VoidRef());
      if (Failed(r)) return r;
      if (!allocator) return eNoInterface;
      void* memory = detail::AllocateBlock(allocator.get(), sizeof(ObjectT));
      ObjectT* object;
      try {
        object = ::new (memory) ObjectT(locator, std::forward<A>(args)...);
      } catch (...) {
        allocator->Free(memory);
        throw;
      }
      *out = object;
      return r;
    });
  }

  template <class ObjectT>
  static void Destroy(ObjectT* object) noexcept {
    // The stored allocator must outlive the destructor that releases it.
    objptr_t<IAllocator> allocator(object->GetAllocator());
    object->~ObjectT();
    detail::FreeBlock(allocator.get(), object);
  }
};

}  // namespace ruk

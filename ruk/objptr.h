// ruk::objptr_t: the owning pointer to a reference-counted framework object.
// Copying adds a reference (slot 0), destruction and reset drop one (slot 1);
// assignment adds the new reference before dropping the old one.
//
// Threading: one objptr_t belongs to one thread at a time; the object's own
// count is interlocked, so copies may live on different threads.
#pragma once

#include <utility>

#include "ruk/interfaces.h"

namespace ruk {

template <class T>
class objptr_t {
 public:
  objptr_t() noexcept = default;
  objptr_t(std::nullptr_t) noexcept {}
  // Adds a reference: the caller keeps its own.
  explicit objptr_t(T* p) noexcept : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  objptr_t(const objptr_t& other) noexcept : objptr_t(other.m_p) {}
  objptr_t(objptr_t&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
  template <class U>
  objptr_t(const objptr_t<U>& other) noexcept : objptr_t(static_cast<T*>(other.get())) {}
  ~objptr_t() { reset(); }

  objptr_t& operator=(const objptr_t& other) noexcept {
    assign(other.m_p);
    return *this;
  }
  objptr_t& operator=(objptr_t&& other) noexcept {
    if (this != &other) {
      T* old = m_p;
      m_p = other.m_p;
      other.m_p = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  objptr_t& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Points at p with a reference of its own (p may be the current object).
  void assign(T* p) noexcept {
    if (p) p->AddRef();
    T* old = m_p;
    m_p = p;
    if (old) old->Release();
  }
  void reset() noexcept {
    T* old = m_p;
    m_p = nullptr;
    if (old) old->Release();
  }
  // Takes over a reference the caller owns.
  void Attach(T* p) noexcept {
    T* old = m_p;
    m_p = p;
    if (old) old->Release();
  }
  // Gives up the reference without releasing it.
  T* Detach() noexcept {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  // Drops the current object and lends the pointer's address to a function
  // that stores a new reference into it.
  T** Ref() noexcept {
    reset();
    return &m_p;
  }
  // Ref() typed for the out pointer of QueryInterface and GetService.
  void** VoidRef() noexcept { return reinterpret_cast<void**>(Ref()); }

  void swap(objptr_t& other) noexcept { std::swap(m_p, other.m_p); }

  T* get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  T& operator*() const noexcept { return *m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

template <class T, class U>
bool operator==(const objptr_t<T>& a, const objptr_t<U>& b) noexcept {
  return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const objptr_t<T>& a, const objptr_t<U>& b) noexcept {
  return a.get() != b.get();
}

template <class T>
void swap(objptr_t<T>& a, objptr_t<T>& b) noexcept {
  a.swap(b);
}

static_assert(sizeof(objptr_t<IObject>) == sizeof(void*), "objptr_t is one pointer");

}  // namespace ruk

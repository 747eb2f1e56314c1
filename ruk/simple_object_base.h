// ruk::SimpleObjectBase<Strategy, I>: a framework object with one interface
// I and a service strategy (ruk::NoServiceStrategy for objects that live on
// no locator, such as a root locator). Slots: those of I, then the deleting
// destructor, then the inner query, to which QueryInterface forwards. The
// inner query answers 0 and I::IID with one added reference and leaves the
// out pointer unchanged otherwise (0x80000001); a class may extend it.
//
// Create with new: the count starts at 1, owned by the creator (hand it to
// objptr_t::Attach). The module-wide count of live objects includes it.
//
// Threading: the count is interlocked; any thread may add or drop references.
#pragma once

#include <windows.h>

#include <utility>

#include "ruk/interfaces.h"
#include "ruk/object.h"
#include "ruk/result.h"

namespace ruk {

template <class Strategy, class I>
class SimpleObjectBase : public I, public Strategy, private detail::ObjectModuleAutoLock {
 public:
  template <class... A>
  explicit SimpleObjectBase(A&&... args) : Strategy(std::forward<A>(args)...) {}

  long AddRef() override { return ::InterlockedIncrement(&m_refs); }
  long Release() override {
    const long count = ::InterlockedDecrement(&m_refs);
    if (count == 0) delete this;
    return count;
  }
  result_t QueryInterface(iid_t iid, void** out) override { return InnerQueryInterface(iid, out); }

  virtual ~SimpleObjectBase() = default;

 protected:
  virtual result_t InnerQueryInterface(iid_t iid, void** out) {
    if (iid != IObject::IID && iid != I::IID) return eNoInterface;
    I* face = this;
    *out = face;
    face->AddRef();
    return sOk;
  }

 private:
  volatile LONG m_refs = 1;
};

}  // namespace ruk

// A Win32 critical section owned by a ruk registry, held for a scope by the
// tree's one guard (common/lock.h).
//
// Threading: that of a critical section; the guard belongs to one thread.
#pragma once

#include <windows.h>

#include "common/lock.h"

namespace ruk {
namespace detail {

class CriticalSection {
 public:
  CriticalSection() noexcept { ::InitializeCriticalSection(&m_section); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  ~CriticalSection() { ::DeleteCriticalSection(&m_section); }

  void Enter() noexcept { ::EnterCriticalSection(&m_section); }
  void Leave() noexcept { ::LeaveCriticalSection(&m_section); }

 private:
  CRITICAL_SECTION m_section;
};

// The tree's one guard holds it.
using CriticalSectionGuard = qvr::Guard<CriticalSection>;

}  // namespace detail
}  // namespace ruk

template <>
struct qvr::LockCalls<ruk::detail::CriticalSection> {
  static void Enter(ruk::detail::CriticalSection& section) { section.Enter(); }
  static void Leave(ruk::detail::CriticalSection& section) { section.Leave(); }
};

// A Win32 critical section owned by a ruk registry, and the guard that holds
// it for one scope.
//
// Threading: that of a critical section; the guard belongs to one thread.
#pragma once

#include <windows.h>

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

class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CriticalSection& section) noexcept : m_section(section) { m_section.Enter(); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;
  ~CriticalSectionGuard() { m_section.Leave(); }

 private:
  CriticalSection& m_section;
};

}  // namespace detail
}  // namespace ruk

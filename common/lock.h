// The one lock of code whose layer names none, and the one guard for every
// lock of the tree (this one, ruk's critical section, quarn's heap-allocated
// critical-section lock).
//
// `Lock` is a Win32 critical section: recursive for its owning thread, cheap
// when uncontended, and usable before the C++ runtime's threads exist (a
// module's static objects, DllMain). `SharedLock` is the reader/writer lock
// (shared and exclusive holders, not recursive) for std::shared_lock and
// std::unique_lock. A lock of another layer takes part in
// `Guard` by specialising `LockCalls` beside its own declaration.
//
// Threading: the lock from any thread; a guard belongs to the thread that
// made it. `Unlock` and `Relock` let one scope step outside the lock around
// a call that must run unlocked (a handler that may take the lock again),
// and the destructor leaves only what the guard still holds.
//
//   qvr::Lock m_lock;
//   qvr::LockGuard guard(m_lock);
#pragma once

#include <windows.h>

namespace qvr {

class Lock {
 public:
  Lock() noexcept { ::InitializeCriticalSection(&m_section); }
  ~Lock() { ::DeleteCriticalSection(&m_section); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() noexcept { ::EnterCriticalSection(&m_section); }
  void unlock() noexcept { ::LeaveCriticalSection(&m_section); }
  bool try_lock() noexcept { return ::TryEnterCriticalSection(&m_section) != FALSE; }

 private:
  CRITICAL_SECTION m_section;
};

// A Win32 slim reader/writer lock: no kernel object behind it, so nothing to
// give back. (This toolchain's std::shared_mutex keeps two handles of every
// instance after its destruction: a product link made per agent session
// would leak them.)
class SharedLock {
 public:
  SharedLock() noexcept { ::InitializeSRWLock(&m_lock); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

  void lock() noexcept { ::AcquireSRWLockExclusive(&m_lock); }
  bool try_lock() noexcept { return ::TryAcquireSRWLockExclusive(&m_lock) != FALSE; }
  void unlock() noexcept { ::ReleaseSRWLockExclusive(&m_lock); }
  void lock_shared() noexcept { ::AcquireSRWLockShared(&m_lock); }
  bool try_lock_shared() noexcept { return ::TryAcquireSRWLockShared(&m_lock) != FALSE; }
  void unlock_shared() noexcept { ::ReleaseSRWLockShared(&m_lock); }

 private:
  SRWLOCK m_lock;
};

// How a guard takes and leaves a lock type.
template <class L>
struct LockCalls {
  static void Enter(L& lock) { lock.lock(); }
  static void Leave(L& lock) { lock.unlock(); }
};

template <class L>
class Guard {
 public:
  explicit Guard(L& lock) : m_lock(lock) {
    LockCalls<L>::Enter(m_lock);
    m_held = true;
  }
  ~Guard() {
    if (m_held) LockCalls<L>::Leave(m_lock);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  void Unlock() {
    if (!m_held) return;
    m_held = false;
    LockCalls<L>::Leave(m_lock);
  }
  void Relock() {
    if (m_held) return;
    LockCalls<L>::Enter(m_lock);
    m_held = true;
  }
  bool held() const { return m_held; }

 private:
  L& m_lock;
  bool m_held = false;
};

using LockGuard = Guard<Lock>;

}  // namespace qvr

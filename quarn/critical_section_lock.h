// A critical section that lives on the heap, owned by the lock object: the
// work queue's only mutual exclusion.
//
// Threading: Lock and Unlock from any thread; one thread may lock it
// recursively. It must not be held when it is destroyed.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/lock.h"

class CriticalSectionLock {
 public:
  // Spin count 0 initialises a plain critical section; any other value uses
  // it as the spin count. Allocation failure throws std::bad_alloc.
  explicit CriticalSectionLock(uint32_t spinCount = 0);
  ~CriticalSectionLock();
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  void Lock();
  void Unlock();

 private:
  CRITICAL_SECTION* section_;
};

// Holds the lock for a scope: the tree's one guard (common/lock.h).
template <>
struct qvr::LockCalls<CriticalSectionLock> {
  static void Enter(CriticalSectionLock& lock) { lock.Lock(); }
  static void Leave(CriticalSectionLock& lock) { lock.Unlock(); }
};
using CriticalSectionGuard = qvr::Guard<CriticalSectionLock>;

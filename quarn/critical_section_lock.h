// A critical section that lives on the heap, owned by the lock object: the
// work queue's only mutual exclusion.
//
// Threading: Lock and Unlock from any thread; one thread may lock it
// recursively. It must not be held when it is destroyed.
#pragma once

#include <windows.h>

#include <cstdint>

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

// Holds the lock for a scope.
class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CriticalSectionLock& lock) : lock_(lock) { lock_.Lock(); }
  ~CriticalSectionGuard() { lock_.Unlock(); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CriticalSectionLock& lock_;
};

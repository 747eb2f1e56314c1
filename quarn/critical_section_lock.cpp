/*
 * Pairs each lock with one heap-allocated Win32 critical section, set up in the constructor and
 * torn down in the destructor.
 */
#include "quarn/critical_section_lock.h"

CriticalSectionLock::CriticalSectionLock(uint32_t spinCount) : section_(new CRITICAL_SECTION) {
  if (spinCount == 0)
    ::InitializeCriticalSection(section_);
  else
    ::InitializeCriticalSectionAndSpinCount(section_, spinCount);
}

CriticalSectionLock::~CriticalSectionLock() {
  ::DeleteCriticalSection(section_);
  // The memory goes last because DeleteCriticalSection still works on it.
  delete section_;
}

void CriticalSectionLock::Lock() { ::EnterCriticalSection(section_); }

void CriticalSectionLock::Unlock() { ::LeaveCriticalSection(section_); }

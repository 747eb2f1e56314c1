// The product-link lock: start-up, shutdown, connect and disconnect run one
// at a time under it. A Win32 mutex, so that the connector task can wait for
// it and for the start of a shutdown at once, through the project's clock:
// a shutdown holds the lock while it waits for the task, so the task's wait
// must end when the shutdown starts, and it must sleep while it waits.
// Recursive for its owner, like a critical section.
//
// Threading: any thread; released by the thread that took it.
#pragma once

#include <windows.h>

#include "common/clock.h"
#include "common/owner.h"

namespace product_link {

class LinkLock {
 public:
  LinkLock() : m_mutex(::CreateMutexW(nullptr, FALSE, nullptr)) {}
  LinkLock(const LinkLock&) = delete;
  LinkLock& operator=(const LinkLock&) = delete;

  void lock() { LockUnless(nullptr); }
  void unlock() { ::ReleaseMutex(m_mutex.get()); }
  // Takes the lock, or gives up as soon as `giveUp` is signalled; true when
  // taken. The lock wins when both are ready. A stepped clock may let an
  // endless wait return early: only the answer decides.
  bool LockUnless(HANDLE giveUp) {
    const HANDLE handles[2] = {m_mutex.get(), giveUp};
    const DWORD count = giveUp != nullptr ? 2 : 1;
    for (;;) {
      const DWORD r = qvr::GetClock().WaitForObjects(count, handles, FALSE, INFINITE);
      // An abandoned mutex is taken all the same.
      if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) return true;
      if (r == WAIT_OBJECT_0 + 1 || r == WAIT_ABANDONED_0 + 1) return false;
      if (r == WAIT_FAILED) return false;
    }
  }

 private:
  qvr::UniqueHandle m_mutex;
};

}  // namespace product_link

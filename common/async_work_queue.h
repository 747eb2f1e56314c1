// A small queue of 32-bit work items drained on a Win32 thread-pool wait.
//
// Push appends under the queue's lock and sets the wake event only on the
// idle-to-busy transition; a registered wait on that event then runs one
// drain, which hands each item to the handler outside the lock, so the
// handler may push further items (the running drain takes them). Only one
// drain runs at a time.
//
// Threading: Push from any thread. Start and Stop from the owner's thread.
// Stop and the destructor block until a running drain has returned; called
// from inside the handler, Stop only marks the queue stopped and leaves the
// unregistration to the destructor (or the next Start), since a wait must
// never be unregistered from its own callback (a blocking unregistration
// there deadlocks, and some Win32 implementations fail it outright). Start
// from inside the handler likewise keeps the running registration. A queue
// may be started again after Stop: items that waited are drained then.
//
// Typical use: queue.Start(&Job, owner, 0); ... queue.Push(0); ...
// queue.Stop();
#pragma once

#include <windows.h>

#include <cstdint>
#include <list>

#include "common/owner.h"
#include "quarn/critical_section_lock.h"
#include "quarn/src/threading/windows/Event.h"

class AsyncWorkQueue {
 public:
  using Handler = void (*)(void* context, uint32_t* item);

  AsyncWorkQueue();
  ~AsyncWorkQueue();
  AsyncWorkQueue(const AsyncWorkQueue&) = delete;
  AsyncWorkQueue& operator=(const AsyncWorkQueue&) = delete;

  // Stores handler and context, clears the stopped state and (re)registers
  // the wait on the wake event with the given RegisterWaitForSingleObject
  // flags; waiting items are then drained. False when the registration fails.
  bool Start(Handler handler, void* context, ULONG flags);
  // Throws std::length_error "list<T> too long" when 0x3ffffffe items wait.
  void Push(uint32_t item);
  void Stop();

 private:
  static VOID CALLBACK OnWake(PVOID context, BOOLEAN timedOut);
  void Drain();
  void Unregister();

  CriticalSectionLock lock_;
  std::list<uint32_t> items_;
  Handler handler_ = nullptr;
  void* context_ = nullptr;
  quarn::threading::Event wake_;
  uint32_t busy_ = 0;
  qvr::UniqueWait wait_;
  uint8_t stopped_ = 0;
  // The thread running a drain now, so that Stop can tell it is called from
  // inside the handler. Written and read under the lock.
  DWORD drainThread_ = 0;
};

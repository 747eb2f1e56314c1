// The framework glue of the connector's threads: cThreadPoolBase creates and
// closes a framework thread pool, cThreadTaskBase posts one task to such a
// pool and turns the pool's task states into calls of its hooks. Both are
// bases of the product link object.
//
// Threading: Init, Deinit and Start run on the owner's thread (start-up and
// shutdown). The hooks run on the pool's threads; Deinit calls each task's
// de-initialisation hook on the calling thread, then closes the pool, which
// waits for a running task.
//
// Typical use: Init(parent, 1, 500, 3, 1); task.Start(pool, 3); ... Deinit().
#pragma once

#include <cstdint>

#include "sdk/velda/object.h"
#include "sdk/velda/results.h"
#include "sdk/velda/thread_pool.h"

class cThreadPoolBase {
 public:
  explicit cThreadPoolBase(const char* poolName = nullptr);
  // Not virtual, so that the hooks keep the first slots; runs Deinit.
  ~cThreadPoolBase();
  cThreadPoolBase(const cThreadPoolBase&) = delete;
  cThreadPoolBase& operator=(const cThreadPoolBase&) = delete;

  virtual velda::result_t OnPoolEvent();                         // 0
  virtual velda::result_t OnPoolEvent2(uint32_t a, uint32_t b);  // 1

  // Creates the pool as a child of `parent`: `threads` and `priority` always,
  // the pool callback, its context, the events and their period and count
  // only when `eventPeriod` is not 0. A pool held from before is
  // de-initialised first. On failure the new object is closed.
  velda::result_t Init(velda::ISystem* parent, uint32_t threads, uint32_t eventPeriod,
                       uint32_t priority, uint32_t eventCount);
  void Deinit();

  velda::IThreadPool* m_pool = nullptr;
  const char* m_poolName;

 private:
  static velda::result_t PoolCallback(uint32_t type, void* context);
};

class cThreadTaskBase {
 public:
  cThreadTaskBase() = default;
  ~cThreadTaskBase() = default;
  cThreadTaskBase(const cThreadTaskBase&) = delete;
  cThreadTaskBase& operator=(const cThreadTaskBase&) = delete;

  virtual void OnTaskInit() {}     // 0
  virtual void OnTaskRun() {}      // 1, the task body
  virtual void OnTaskDone() {}     // 2
  virtual bool TaskQuery() { return false; }  // 3
  virtual void OnPoolDeinit() {}   // 4

  // Remembers the pool and posts this task to it; 0x80000040 without a pool.
  velda::result_t Start(velda::IThreadPool* pool, uint32_t value);

  velda::IThreadPool* m_taskPool = nullptr;
  uint32_t m_taskId = 0xFFFFFFFF;

 private:
  static velda::result_t TaskCallback(uint32_t state, uint32_t reserved1, uint32_t reserved2,
                                      void* context);
};

// The base template of every agent-facing object, `ZQSTD::ZQBaseImpl`, and
// the owning pointer `ZQSTD::CPointer`.
//
// ZQBaseImpl<I, threadSafe> implements slots 0 and 1 of the agent interface I
// over one 32-bit reference count that starts at 1 (the creator's
// reference), and appends a virtual destructor after I's own slots (g++ gives
// it two slots). The Release that brings the count to 0 destroys the object.
// QueryInterface and the interface's own slots stay for the derived class.
//
// Threads: with threadSafe 1 the count is changed with the agent SDK's
// interlocked operations and AddRef/Release may come from any thread; with 0
// the count is plain and the object must be used from one thread at a time.
#pragma once

#include "sdk/agent/zqstd.h"

namespace ZQSTD {

template <class I, int threadSafe>
class ZQBaseImpl : public I {
 public:
  long AddRef() override {
    if (threadSafe) return ZQSTD_InterlockedIncrement(&m_refCount);
    return ++m_refCount;
  }

  long Release() override {
    long count = threadSafe ? ZQSTD_InterlockedDecrement(&m_refCount) : --m_refCount;
    if (count == 0) delete this;
    return count;
  }

  ZQBaseImpl(const ZQBaseImpl&) = delete;
  ZQBaseImpl& operator=(const ZQBaseImpl&) = delete;

 protected:
  ZQBaseImpl() = default;
  // Only Release destroys an object that was handed out; classes embedded in
  // an owner make their destructor public.
  virtual ~ZQBaseImpl() {}

  long volatile m_refCount = 1;
};

// Owns one object that has a virtual destructor of its own (a schedule, a
// task) and deletes it with that destructor.
template <class T>
class CPointer {
 public:
  explicit CPointer(T* pointee = nullptr) : m_pointee(pointee) {}
  virtual ~CPointer() {
    if (m_pointee != nullptr) delete m_pointee;
  }
  CPointer(const CPointer&) = delete;
  CPointer& operator=(const CPointer&) = delete;

  T* get() const { return m_pointee; }
  T* operator->() const { return m_pointee; }
  // Gives up ownership without deleting.
  T* Detach() {
    T* pointee = m_pointee;
    m_pointee = nullptr;
    return pointee;
  }
  // Deletes what it held and takes over pointee.
  void Reset(T* pointee = nullptr) {
    if (pointee == m_pointee) return;
    T* old = m_pointee;
    m_pointee = pointee;
    if (old != nullptr) delete old;
  }

 private:
  T* m_pointee;
};

}  // namespace ZQSTD

// The stand-in's own bookkeeping, shared by every unit of zqmxstd.dll: live
// object and allocation counts, the injected-failure plan, the recorded
// failure reports, the counted allocator and the one way the module raises
// an agent error. Internal to the module; tests reach it through control.h.
//
// Threading: every function may be called from any thread.
#pragma once

#include <windows.h>

#include <cstddef>

#include "sdk/agent/zqerr.h"
#include "testbed/agent_sdk/control.h"

namespace qvr::testbed::agent_sdk {

void CountObject(ObjectKind kind, long delta);

// Counts the call; true (with the code) when an injected failure is due now.
// Calls the SDK makes to itself while an InternalScope is open on the thread
// are neither counted nor failed: "the next call of X" means a caller's call.
bool FailureDue(Operation op, long* code);

class InternalScope {
 public:
  InternalScope();
  ~InternalScope();
  InternalScope(const InternalScope&) = delete;
  InternalScope& operator=(const InternalScope&) = delete;
};

// FailureDue for the creation of an error object: the SDK's own errors count too.
bool ErrorCreationFails();
// Counts the call and raises the injected failure when one is due.
void CheckFailure(Operation op);

// Raises a ZQERR::Error* of module "ZQSTD"; param is the one parameter of
// ZQSTDERR_INVALID_ARGUMENT (the argument's name).
[[noreturn]] void Raise(long code, const char* param = nullptr);
// Raises ZQSTDERR_INVALID_ARGUMENT naming the argument when pointer is null.
inline void RequireArg(const void* pointer, const char* name) {
  if (!pointer) Raise(ZQSTDERR_INVALID_ARGUMENT, name);
}

// Counted blocks (strings, arrays, protected-data blocks). SdkAlloc gives
// null when no memory is left; SdkFree ignores null and counts, but does not
// free, a pointer SdkAlloc never gave out. SdkFreeWiped zero-fills first;
// with checkMarker it first counts a block still holding the watched marker.
void* SdkAlloc(size_t bytes);
void SdkFree(void* block);
void SdkFreeWiped(void* block, bool checkMarker = false);

void RecordFailureReport(const FailureReport& report);

// Counts the bytes of a binary value about to be destroyed when they hold
// the watched marker.
void CheckReleasedBinary(const unsigned char* data, size_t size);

// A new chunk holding a copy of size bytes (one reference for the caller).
ZQSTD::MemoryChunk* NewMemoryChunk(const void* data, unsigned long size);

// A reference-counted SDK object of interface I, counted as kind K while it
// lives. Created with one reference; the Release that reaches 0 deletes it.
template <class I, ObjectKind K>
class RefCounted : public I {
 public:
  long AddRef() override { return ::InterlockedIncrement(&refs_); }
  long Release() override {
    long n = ::InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
  }

 protected:
  RefCounted() { CountObject(K, 1); }
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  virtual ~RefCounted() { CountObject(K, -1); }

 private:
  long refs_ = 1;
};

// Counts a plain object (task, schedule) while it lives; copies count too.
template <ObjectKind K>
struct CountedObject {
  CountedObject() { CountObject(K, 1); }
  CountedObject(const CountedObject&) { CountObject(K, 1); }
  CountedObject& operator=(const CountedObject&) = default;
  ~CountedObject() { CountObject(K, -1); }
};

}  // namespace qvr::testbed::agent_sdk

// The address of a reference argument, as the caller passed it.
//
// Agent interfaces pass some out-values as C++ references, which the agent's
// compiler passes as plain pointers; an agent can pass a null one. The
// language says a reference is never null, so an optimising compiler deletes
// `&ref == nullptr` as always false. The empty asm statement makes the
// compiler forget where the pointer came from, so the test below it stays in
// every build.
//
//   int* state = qvr::ReferenceAddress(taskState);
//   if (state == nullptr) QVR_RAISE_INVALID_ARGUMENT("taskState");
//
// Threads: no state; any thread.
#pragma once

namespace qvr {

template <class T>
T* ReferenceAddress(T& reference) {
  T* address = &reference;
  asm("" : "+r"(address));
  return address;
}

}  // namespace qvr

// Runs a call under a structured exception frame of its own, for calls into
// foreign code that may raise one (an access violation inside the key
// service, a RaiseException): g++ on this target has no __try/__except, and
// a C++ catch (...) does not see structured exceptions.
//
// The frame is a record registered by hand on the thread's FS:0 chain for
// the time of the call. When an exception reaches it, the filter is given
// the exception's record and context; when it answers
// EXCEPTION_EXECUTE_HANDLER, the frames above are unwound (RtlUnwind) and
// control comes back to RunUnderStructuredGuard, which returns false.
// EXCEPTION_CONTINUE_SEARCH passes the exception on; EXCEPTION_CONTINUE_EXECUTION
// resumes at the fault. A C++ exception passes through untouched (the chain
// is restored on its way out). C++ objects of the abandoned frames are not
// destroyed: the call should hold nothing that needs it.
//
//   ruk::result_t result = 0;
//   if (!platform::RunUnderStructuredGuard([&] { Call(); },
//                                          [&](EXCEPTION_POINTERS* e) { return Filter(e, &result); }))
//     ...  // the call raised; `result` is the filter's
//
// Threading: any thread; the frame belongs to the calling thread.
#pragma once

#include <windows.h>

namespace platform {

using StructuredCall = void (*)(void* context);
using StructuredFilter = int (*)(EXCEPTION_POINTERS* exception, void* context);

// True when the call returned, false when the filter took an exception.
bool CallUnderStructuredGuard(StructuredCall call, void* callContext, StructuredFilter filter, void* filterContext);

template <class Call, class Filter>
bool RunUnderStructuredGuard(Call&& call, Filter&& filter) {
  return CallUnderStructuredGuard([](void* c) { (*static_cast<Call*>(c))(); }, &call,
                                  [](EXCEPTION_POINTERS* e, void* f) { return (*static_cast<Filter*>(f))(e); },
                                  &filter);
}

}  // namespace platform

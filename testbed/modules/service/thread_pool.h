// The stand-in's thread pool (ruk::IThreadPool): Init starts minThreads
// threads, each calling the context's ThreadStart and, when the pool is
// destroyed, ThreadEnd with what ThreadStart gave it.
//
// Threading: the pool's slots on any thread; its destructor joins its threads.
#pragma once

#include "sdk/product/platform_services.h"

namespace qvr::testbed {

// A new pool with its one reference, or null.
ruk::IThreadPool* NewThreadPool();

}  // namespace qvr::testbed

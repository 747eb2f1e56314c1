// The stand-in's memory-cache manager, which service A registers unless the
// control says not to: with its settings face, whose reads and writes go to
// the control's table, or without one.
//
// Threading: any thread; the settings are kept under the state's lock.
#pragma once

#include "sdk/product/memory_cache.h"

namespace qvr::testbed {

// A new manager with its one reference, or null.
memory_cache::IMemoryCacheManager* NewMemoryCacheManager(bool withSettings);

}  // namespace qvr::testbed

// The stand-in's DNS classes: the plain resolver, the resolver cache and the
// cached resolver the cache makes around a plain one. They record their
// steps in the control's DNS log and answer from its tables.
//
// Threading: any thread; the tables are read under the state's lock.
#pragma once

#include <cstdint>

#include "ruk/interfaces.h"
#include "sdk/product/gnx_routes.h"

namespace qvr::testbed {

// A new object of the DNS class `clsid` (the cache for
// dns::kClsidDnsResolverCache, else the plain resolver) with its one
// reference, or null.
ruk::IObject* NewDnsClass(uint32_t clsid);

}  // namespace qvr::testbed

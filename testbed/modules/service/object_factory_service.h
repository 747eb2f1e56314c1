// The stand-in's object-factory service (dns::IObjectFactoryService), which
// service A registers: it hands out class factories of the DNS classes, each
// step recorded in the DNS log and each failure injectable.
//
// Threading: any thread.
#pragma once

#include "sdk/product/gnx_routes.h"

namespace qvr::testbed {

// A new factory service with its one reference, or null.
dns::IObjectFactoryService* NewFactoryService();

}  // namespace qvr::testbed

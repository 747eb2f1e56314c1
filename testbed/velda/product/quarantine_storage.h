// The simulated product's quarantine service object and storage
// (testbed/velda/product/quarantine_control.h).
//
// Threading: any thread; the table of stored files is under the state lock.
#pragma once

#include "testbed/velda/framework/object_base.h"

namespace velda::testbed {

// A new quarantine service object (the Task Manager's "quarantine").
ObjectBase* NewQuarantineService(uint32_t interfaceId);

}  // namespace velda::testbed

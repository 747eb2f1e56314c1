// The simulated framework's message receivers (interface 9, any kind) and
// publish-event objects (interface 18, any kind). A receiver keeps its
// receive procedure (property 0x21F01000) and context (0x20C01001) in the
// plain property table; a delivery calls the procedure on a framework thread
// of its own, as the framework delivers product messages, and waits for it.
// A publish-event object has no behaviour of its own.
//
// Threading: any thread; the procedure is never called under the state lock.
#pragma once

#include <cstdint>

#include "sdk/velda/object.h"

namespace velda::testbed {

// Calls the receiver's procedure on a new thread with (receiver, class, id,
// null, null, null, buffer, size) and returns its result; 0x80000046 for an
// object that is no live receiver, 0x8000004B when it has no procedure.
result_t DeliverToReceiver(velda::IObject* receiver, uint32_t msgClass, uint32_t msgId, void* buffer, uint32_t* size);

}  // namespace velda::testbed

// Delivery of the simulated product's own messages to the connector: each
// delivery runs on a framework thread of its own, which calls the receive
// procedure installed here with its context, as the framework calls a
// receiver's procedure. The receiver object that holds the procedure is the
// connector's; until it exists, a test installs the procedure directly.
//
// Threading: any thread but a delivery thread itself for WaitDeliveries.
// Control::Reset waits for every delivery still running.
#pragma once

#include <cstdint>

#include "testbed/velda/product/product_control.h"

namespace velda::testbed {

void SetMessageReceiver(ProductMessageProc procedure, void* context);
result_t DeliverProductMessage(uint32_t msgClass, uint32_t msgId, void* buffer, uint32_t* size);
void PostProductMessage(uint32_t msgClass, uint32_t msgId, void* buffer, uint32_t* size);
void WaitDeliveries();

}  // namespace velda::testbed

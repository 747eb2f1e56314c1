// The simulated product's "connector" queue: the items the product keeps for
// a connector that is not attached, as plain bytes, and the queue objects the
// Task Manager opens over it (slot 12). The clear removes the items from the
// given index on, so an item queued between a caller's count and its clear
// at 0 is removed unread, as on the product.
//
// Threading: any thread; the tables are under the framework's state lock.
#pragma once

#include <string>
#include <vector>

#include "sdk/product/task_manager.h"

namespace velda::testbed {

constexpr uint32_t kIidProductQueue = 0xFFFF0005u;

result_t OpenProductQueue(const char* name, velda::IObject* requester, uint32_t mode, product::IProductQueue** out);

void AddQueueItem(const std::string& bytes, bool readable);
std::vector<std::string> QueueItems();
size_t OpenQueues();

}  // namespace velda::testbed

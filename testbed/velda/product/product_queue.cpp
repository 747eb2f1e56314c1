/*
 * Keeps one process-wide list of byte-string items and hands out queue objects that all read and
 * clear that same list. Interface calls go through EnterCall before they touch the list, so a
 * forced result leaves it unchanged. Opened objects stay in a second list until OnClose takes them
 * out; the reset hook closes whatever is left there, and the check hook reports it as a problem.
 */
#include "testbed/velda/product/product_queue.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/object_base.h"

namespace velda::testbed {
namespace {

struct Item {
  std::string bytes;
  bool readable;
};

struct QueueState {
  std::vector<Item> items;
  std::vector<ObjectBase*> open;
};

// Built on first use and not destroyed, so the hooks can reach it whatever the order of static
// construction and destruction.
QueueState& State() {
  static auto* state = new QueueState;
  return *state;
}

class QueueObject final : public Object<product::IProductQueue> {
 public:
  QueueObject() : Object(nullptr, kIidProductQueue, 0) {}

  result_t GetCount(uint32_t* outCount) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("queue.0", Self(), {}, "", &forced)) return forced;
      if (!outCount) return kErrInvalidArgument;
      StateGuard guard(StateLock());
      *outCount = static_cast<uint32_t>(State().items.size());
      return kOk;
    });
  }

  result_t ReadItem(uint32_t index, void* buffer, uint32_t size, uint32_t* outSize) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("queue.1", Self(), {index, size}, "", &forced)) return forced;
      StateGuard guard(StateLock());
      auto& items = State().items;
      if (index >= items.size()) return kErrNotFound;
      const Item& item = items[index];
      if (!item.readable) return kErrUnspecified;
      const uint32_t needed = static_cast<uint32_t>(item.bytes.size());
      // The size goes out before the buffer is checked, so a caller can ask first and retry: a
      // 10-byte item read with size 4 gives kErrBufferTooSmall and *outSize = 10. An empty item
      // succeeds even with a null buffer.
      if (outSize) *outSize = needed;
      if (size < needed || (!buffer && needed)) return kErrBufferTooSmall;
      if (needed) std::memcpy(buffer, item.bytes.data(), needed);
      return kOk;
    });
  }

  result_t Clear(uint32_t from) override {
    return Guarded([&] {
      result_t forced;
      if (EnterCall("queue.2", Self(), {from}, "", &forced)) return forced;
      StateGuard guard(StateLock());
      auto& items = State().items;
      // With 5 items, Clear(2) keeps indexes 0 and 1. A start at or past the end removes nothing
      // and still succeeds.
      if (from < items.size()) items.erase(items.begin() + from, items.end());
      return kOk;
    });
  }

 protected:
  void OnClose() override {
    StateGuard guard(StateLock());
    auto& open = State().open;
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
  }
};

void ResetQueue() {
  QueueState& state = State();
  // Loops over a copy, because OnClose erases the closing queue from state.open and would
  // invalidate the iteration.
  const std::vector<ObjectBase*> open = state.open;
  for (ObjectBase* queue : open) queue->CloseTree();
  state.open.clear();
  state.items.clear();
}

void CheckQueue(std::vector<std::string>& problems) {
  if (!State().open.empty()) problems.push_back("queue \"connector\" not closed");
}

StateHooks hooks(&ResetQueue, &CheckQueue);

}  // namespace

result_t OpenProductQueue(const char* name, velda::IObject*, uint32_t, product::IProductQueue** out) {
  if (!name || !out) return kErrInvalidArgument;
  if (::lstrcmpA(name, product::kConnectorQueueName) != 0) return kErrNotFound;
  StateGuard guard(StateLock());
  auto* queue = new QueueObject;
  State().open.push_back(queue);
  *out = static_cast<product::IProductQueue*>(queue);
  return kOk;
}

void AddQueueItem(const std::string& bytes, bool readable) {
  StateGuard guard(StateLock());
  State().items.push_back(Item{bytes, readable});
}

std::vector<std::string> QueueItems() {
  StateGuard guard(StateLock());
  std::vector<std::string> items;
  for (const Item& item : State().items) items.push_back(item.bytes);
  return items;
}

size_t OpenQueues() {
  StateGuard guard(StateLock());
  return State().open.size();
}

}  // namespace velda::testbed

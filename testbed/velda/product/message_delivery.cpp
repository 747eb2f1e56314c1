#include "testbed/velda/product/message_delivery.h"

#include <mutex>
#include <thread>
#include <vector>

#include "testbed/velda/framework/calls.h"

namespace velda::testbed {
namespace {

struct Receiver {
  ProductMessageProc procedure = nullptr;
  void* context = nullptr;
};

// Its own lock: a delivery thread calls into the connector, which calls the
// framework, while a test thread waits here.
std::mutex& DeliveryLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
Receiver& TheReceiver() {
  static Receiver receiver;
  return receiver;
}
std::vector<std::thread>& Posted() {
  static auto* threads = new std::vector<std::thread>;
  return *threads;
}

// The body of a delivery thread: nothing the procedure throws leaves it.
result_t Deliver(Receiver receiver, uint32_t msgClass, uint32_t msgId, void* buffer, uint32_t* size) noexcept {
  if (!receiver.procedure) return kErrNotInitialized;
  return Guarded(
      [&] { return receiver.procedure(receiver.context, msgClass, msgId, nullptr, nullptr, nullptr, buffer, size); });
}

Receiver Current() {
  std::lock_guard<std::mutex> guard(DeliveryLock());
  return TheReceiver();
}

// Deliveries still running were waited for before the reset hooks run
// (Control::Reset), since a delivery may need the framework's state lock.
void ResetDelivery() {
  std::lock_guard<std::mutex> guard(DeliveryLock());
  TheReceiver() = Receiver{};
}

StateHooks hooks(&ResetDelivery, nullptr);

}  // namespace

void SetMessageReceiver(ProductMessageProc procedure, void* context) {
  std::lock_guard<std::mutex> guard(DeliveryLock());
  TheReceiver() = Receiver{procedure, context};
}

result_t DeliverProductMessage(uint32_t msgClass, uint32_t msgId, void* buffer, uint32_t* size) {
  const Receiver receiver = Current();
  result_t result = kOk;
  std::thread thread([&] { result = Deliver(receiver, msgClass, msgId, buffer, size); });
  thread.join();
  return result;
}

void PostProductMessage(uint32_t msgClass, uint32_t msgId, void* buffer, uint32_t* size) {
  const Receiver receiver = Current();
  std::thread thread([=] { Deliver(receiver, msgClass, msgId, buffer, size); });
  std::lock_guard<std::mutex> guard(DeliveryLock());
  Posted().push_back(std::move(thread));
}

void WaitDeliveries() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(DeliveryLock());
    threads.swap(Posted());
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace velda::testbed

/*
 * Runs a receiver's stored procedure on a thread made for one delivery and blocks the caller until
 * it returns. DeliverToReceiver checks the object and counts the delivery under the state lock,
 * then releases that lock before the thread starts. The count and the closed flag settle which
 * delivery deletes a receiver that was closed meanwhile. g_deliveriesLock is taken inside the
 * state lock, so code that holds it must not go on to take the state lock.
 */
#include "testbed/velda/framework/receiver_object.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>

#include "common/clock.h"
#include "common/owner.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/receiver.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/object_base.h"

namespace velda::testbed {
namespace {

// Deliveries under way hold their receiver, as a real framework does: a
// receiver closed during one takes no more and is deleted when the last
// one has returned.
std::mutex g_deliveriesLock;

class ReceiverObject final : public PlainObject {
 public:
  using PlainObject::PlainObject;

  // Under g_deliveriesLock.
  bool closed = false;
  // Raised before the delivery's thread starts, so a close that falls in between already sees it.
  int deliveries = 0;

 protected:
  bool KeepAfterClose() override {
    // Setting the flag and reading the count under one lock leaves one owner for the deletion.
    // With two deliveries running this answers true; the first to end lowers the count to 1 and
    // leaves the object, the second reaches 0 and deletes it.
    std::lock_guard<std::mutex> hold(g_deliveriesLock);
    closed = true;
    return deliveries != 0;
  }
};

class PublishEventObject final : public PlainObject {
 public:
  using PlainObject::PlainObject;
};

// DeliverToReceiver casts an object to ReceiverObject on its interface id alone, so objects of
// kIidReceiver must be of this type.
ObjectBase* CreateReceiver(ObjectBase* parent, uint32_t interfaceId, uint32_t kindId, uint32_t) {
  return new ReceiverObject(parent, interfaceId, kindId);
}
ObjectBase* CreatePublishEvent(ObjectBase* parent, uint32_t interfaceId, uint32_t kindId, uint32_t) {
  return new PublishEventObject(parent, interfaceId, kindId);
}

const ObjectFactoryRegistrar g_receiverFactory(velda::kIidReceiver, kAnyKind, &CreateReceiver);
const ObjectFactoryRegistrar g_publishEventFactory(velda::kIidPublishEvent, kAnyKind, &CreatePublishEvent);

// Lives on the stack of DeliverToReceiver and carries the arguments in and the result out.
struct Delivery {
  velda::ReceiveProcedure procedure;
  velda::IObject* receiver;
  uint32_t msgClass;
  uint32_t msgId;
  void* buffer;
  uint32_t* size;
  result_t result;
};

DWORD WINAPI DeliveryThread(void* parameter) {
  auto* delivery = static_cast<Delivery*>(parameter);
  // A Win32 thread procedure: nothing may unwind out of it.
  delivery->result = Guarded([&] {
    return delivery->procedure(delivery->receiver, delivery->msgClass, delivery->msgId, nullptr, nullptr, nullptr,
                               delivery->buffer, delivery->size);
  });
  return 0;
}

}  // namespace

result_t DeliverToReceiver(velda::IObject* receiver, uint32_t msgClass, uint32_t msgId, void* buffer, uint32_t* size) {
  Delivery delivery{nullptr, receiver, msgClass, msgId, buffer, size, kOk};
  ReceiverObject* held = nullptr;
  {
    StateGuard guard(StateLock());
    ObjectBase* object = ObjectBase::FromObject(receiver);
    if (object == nullptr || object->InterfaceId() != velda::kIidReceiver) return kErrInvalidArgument;
    std::string bytes;
    // The property value is the raw bytes of the function pointer; a shorter value counts as
    // having no procedure.
    if (!object->GetProperty(velda::kPropReceiverProcedure, &bytes) || bytes.size() < sizeof(delivery.procedure))
      return kErrUnspecified;
    std::memcpy(&delivery.procedure, bytes.data(), sizeof(delivery.procedure));
    if (delivery.procedure == nullptr) return kErrUnspecified;
    // Held while the object is known to be alive; a closed receiver takes
    // no more deliveries.
    held = static_cast<ReceiverObject*>(object);
    std::lock_guard<std::mutex> hold(g_deliveriesLock);
    if (held->closed) return kErrInvalidArgument;
    ++held->deliveries;
  }
  const qvr::UniqueHandle thread(::CreateThread(nullptr, 0, &DeliveryThread, &delivery, 0, nullptr));
  // The wait has no limit because the thread writes into delivery, which is gone once this
  // function returns.
  if (thread) qvr::RealClock().WaitForObject(thread.get(), INFINITE);
  bool last;
  {
    // Also reached when no thread could be made, since the count was raised before that and must
    // come down again.
    std::lock_guard<std::mutex> hold(g_deliveriesLock);
    last = --held->deliveries == 0 && held->closed;
  }
  if (last) delete held;
  return thread ? delivery.result : kErrOutOfMemory;
}

}  // namespace velda::testbed

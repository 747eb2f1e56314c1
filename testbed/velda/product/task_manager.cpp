/*
 * Implements the Task Manager object that clients open by name. Its numbered methods go through
 * Slot, which logs the call, lets a planned failure replace it, makes planned deliveries and only
 * then runs the body. The bodies mostly hand over to the profile, queue and service functions, so
 * the object holds no data of its own; messages and handler lists arrive through separate
 * overrides.
 */
#include "testbed/velda/product/task_manager.h"

#include <string>

#include "sdk/product/task_manager.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/object_base.h"
#include "testbed/velda/product/inside_call_deliveries.h"
#include "testbed/velda/product/product_messages.h"
#include "testbed/velda/product/product_queue.h"
#include "testbed/velda/product/product_services.h"
#include "testbed/velda/product/product_stub.h"
#include "testbed/velda/product/profile_tree.h"

namespace velda::testbed {
namespace {

// Shared by all Task Manager objects and changed under the state lock in StopProduct.
size_t g_stopRequests = 0;

void ResetStops() { g_stopRequests = 0; }
StateHooks hooks(&ResetStops, nullptr);

class TaskManagerObject final : public Object<product::ITaskManager> {
 public:
  TaskManagerObject() : Object(nullptr, kIidTaskManager, 0) {}

  result_t TmReserved0() override { return Reserved(0); }
  result_t StopProduct(uint32_t reserved) override {
    return Slot(1, {reserved}, nullptr, [&] {
      // Nothing is stopped: the request is counted, and a test reads the total through
      // StopRequests.
      StateGuard guard(StateLock());
      ++g_stopRequests;
      return kOk;
    });
  }
  result_t GetProfileInfo(const char* name, cSerializable* record) override {
    return Slot(2, {}, name, [&] { return ReadProfile(name, record); });
  }
  result_t SetProfileInfo(const char* name, const cSerializable* record, velda::IObject* requester,
                          uint32_t reserved) override {
    return Slot(3, {reserved}, name, [&] { return WriteProfile(name, record, reserved, requester); });
  }
  result_t RequestProfileState(const char* name, uint32_t state, uint32_t reserved1, uint32_t reserved2,
                               uint32_t reserved3) override {
    // Recorded with its arguments ("tm.4"); refusals come from the fault plan.
    return Slot(4, {state, reserved1, reserved2, reserved3}, name, [&] { return name ? kOk : kErrInvalidArgument; });
  }
  result_t TmReserved5() override { return Reserved(5); }
  result_t DeleteProfile(const char* name, velda::IObject* requester) override {
    // The qualified name is needed. Inside the class, plain DeleteProfile finds this method with
    // the same arguments, and the call would recurse without end.
    return Slot(6, {}, name, [&] { return velda::testbed::DeleteProfile(name, requester); });
  }
  result_t TmReserved7() override { return Reserved(7); }
  result_t TmReserved8() override { return Reserved(8); }
  result_t AddProfile(uint32_t reserved, const cSerializable* profile, uint32_t flags,
                      velda::IObject* requester) override {
    return Slot(9, {reserved, flags}, nullptr, [&] { return velda::testbed::AddProfile(profile, flags, requester); });
  }
  result_t TmReserved10() override { return Reserved(10); }
  result_t TmReserved11() override { return Reserved(11); }
  result_t OpenQueue(uint32_t reserved, const char* name, velda::IObject* requester, uint32_t mode,
                     product::IProductQueue** out) override {
    return Slot(12, {reserved, mode}, name, [&] { return OpenProductQueue(name, requester, mode, out); });
  }
  result_t TmReserved13() override { return Reserved(13); }
  result_t TmReserved14() override { return Reserved(14); }
  result_t TmReserved15() override { return Reserved(15); }
  result_t TmReserved16() override { return Reserved(16); }
  result_t TmReserved17() override { return Reserved(17); }
  result_t TmReserved18() override { return Reserved(18); }
  result_t TmReserved19() override { return Reserved(19); }
  result_t TmReserved20() override { return Reserved(20); }
  result_t TmReserved21() override { return Reserved(21); }
  result_t GetService(uint32_t reserved, velda::IObject* requester, const char* name, velda::IObject** out,
                      uint32_t reserved2) override {
    return Slot(22, {reserved, reserved2}, name, [&] { return GetProductService(requester, name, out); });
  }
  result_t ReleaseService(uint32_t reserved, velda::IObject* service) override {
    return Slot(23, {reserved}, nullptr, [&] { return ReleaseProductService(service); });
  }

 protected:
  result_t OnMessage(uint32_t msgClass, uint32_t msgId, velda::IObject* context, void* buffer,
                     uint32_t* size) override {
    // This path does not go through Slot, so planned deliveries are made here, before the message
    // itself is handled.
    DeliverPlannedInside("sys.28");
    return ReceiveProductMessage(msgClass, msgId, context, buffer, size);
  }
  result_t OnHandlerList(bool registering, const velda::MsgHandlerEntry* entries, uint32_t count) override {
    return HandlerList(Self(), registering, entries, count);
  }
  // Handler lists are kept under the Self() pointer, so they must be dropped under it before the
  // object goes away.
  void OnClose() override { ForgetHandlerLists(Self()); }

 private:
  template <class F>
  result_t Slot(int slot, std::initializer_list<uint32_t> args, const char* text, F&& body) {
    return Guarded([&] {
      result_t forced;
      // The number is the method's place in the interface, counted from 0, so OpenQueue appears as
      // "tm.12". Test plans refer to these names.
      const std::string op = "tm." + std::to_string(slot);
      // A null text is logged as an empty one, while the body still receives the null and decides
      // what to return.
      if (EnterCall(op, Self(), args, text ? text : "", &forced)) return forced;
      // Runs after the call is logged and before its body, so a delivery arrives while the client
      // is still inside the call. A forced failure skips both.
      DeliverPlannedInside(op);
      return body();
    });
  }
  // Even an unimplemented slot is logged and can be given a forced result; otherwise it reports
  // kErrNotImplemented.
  result_t Reserved(int slot) {
    return Slot(slot, {}, nullptr, [] { return kErrNotImplemented; });
  }
};

ObjectBase* CreateTaskManager(const std::string&) { return new TaskManagerObject; }

// Ties the name to the factory during static initialisation, so no other code here has to call
// CreateTaskManager.
NamedObjectRegistrar registrar(product::kTaskManagerName, &CreateTaskManager);

}  // namespace

size_t StopRequests() {
  StateGuard guard(StateLock());
  return g_stopRequests;
}

}  // namespace velda::testbed

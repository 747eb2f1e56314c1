/*
 * Keeps a plan of messages to deliver from inside named product calls and carries it out.
 * DeliverInsideCall adds to the plan; DeliverPlannedInside picks the entries due for one operation
 * and sends each to every receiver registered for its class. Both use the plan under StateLock,
 * but deliveries run after it is released.
 */
#include "testbed/velda/product/inside_call_deliveries.h"

#include <vector>

#include "common/records/profile_records.h"
#include "sdk/velda/receiver.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/receiver_object.h"
#include "testbed/velda/product/product_messages.h"
#include "testbed/velda/product/profile_tree.h"

namespace velda::testbed {
namespace {

constexpr uint32_t kProfileClass = 0xC5F5A72Eu;

struct Planned {
  std::string op;
  uint32_t msgClass;
  uint32_t msgId;
  int times;
  std::string profile;
};

std::vector<Planned>& Plan() {
  static auto* plan = new std::vector<Planned>;
  return *plan;
}

void ResetPlan() { Plan().clear(); }
StateHooks hooks(&ResetPlan, nullptr);

}  // namespace

void DeliverInsideCall(const std::string& op, uint32_t msgClass, uint32_t msgId, int times,
                       const std::wstring& profile) {
  StateGuard guard(StateLock());
  Plan().push_back({op, msgClass, msgId, times, std::string(profile.begin(), profile.end())});
}

void DeliverPlannedInside(const std::string& op) {
  std::vector<Planned> due;
  {
    StateGuard guard(StateLock());
    for (Planned& planned : Plan()) {
      // A count of 0 is spent and skipped, a positive one goes down by one for each call, and a
      // negative one stays as it is and so does not run out.
      if (planned.op != op || planned.times == 0) continue;
      if (planned.times > 0) --planned.times;
      due.push_back(planned);
    }
  }
  for (const Planned& planned : due) {
    for (const velda::MsgHandlerEntry& entry : RegisteredHandlers()) {
      if (entry.msgClass != planned.msgClass) continue;
      if (planned.msgClass == kProfileClass) {
        // Read afresh for each receiver, so changes one makes to the record do not reach the next.
        cProfileBase record;
        if (Failed(ReadProfile(planned.profile.c_str(), &record))) continue;
        DeliverToReceiver(entry.receiver, planned.msgClass, planned.msgId, &record,
                          reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(kMessageRecordSize)));
      } else {
        DeliverToReceiver(entry.receiver, planned.msgClass, planned.msgId, nullptr, nullptr);
      }
    }
  }
}

}  // namespace velda::testbed

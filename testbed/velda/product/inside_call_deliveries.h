// A fault-plan option of the simulated product: inside one of its own calls
// (before it answers), the product delivers one of its messages to every
// receiver registered for the message's class, and waits for each delivery,
// as a product that answers a call with a synchronous delivery does. The
// profile class carries the named profile of the tree as a record; any
// other class, no payload.
//
// Operation names are those of the call log ("tm.N", "sys.28").
//
// Threading: any thread; Control::Reset forgets the plan.
#pragma once

#include <cstdint>
#include <string>

namespace velda::testbed {

// The next `times` calls of `op` (-1: every one) deliver the message.
void DeliverInsideCall(const std::string& op, uint32_t msgClass, uint32_t msgId, int times,
                       const std::wstring& profile);
// Called by a product call once it is recorded, before it does anything.
void DeliverPlannedInside(const std::string& op);

}  // namespace velda::testbed

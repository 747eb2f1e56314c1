// The product's built-in default notification settings: per product
// component, per severity (1 critical, 2 error, 3 warning, 4 information),
// the events the product notifies by default, each with the five delivery
// flags as bits 0 to 4 of its flags word (bit 0 the first flag). The same
// table fills a fresh record's notification tree and answers the agent's
// request for notification defaults.
//
// The table keeps the product's stored form: blocks and rows of fixed
// capacity, every list ended by kNotifyDefaultsEnd where it does not fill
// its capacity. Walk it with the end markers and the capacities.
//
// Constant data: any thread may read it.
#pragma once

#include <cstdint>

namespace qvr::records {

constexpr uint32_t kNotifyDefaultsEnd = 0xFFFFFFFF;
constexpr uint32_t kNotifyRowEvents = 50;  // events a row can hold
constexpr uint32_t kNotifyBlockRows = 6;   // severity rows a block can hold
constexpr uint32_t kNotifyBlocks = 17;     // blocks the table holds, its end marker included

struct NotifyDefaultEvent {
  uint32_t eventId;  // kNotifyDefaultsEnd ends the row
  uint32_t flags;    // bits 0 to 4: the five delivery flags
};

struct NotifyDefaultRow {
  uint32_t severity;  // kNotifyDefaultsEnd ends the block
  NotifyDefaultEvent events[kNotifyRowEvents];
};

struct NotifyDefaultBlock {
  uint32_t componentId;  // kNotifyDefaultsEnd ends the table
  NotifyDefaultRow rows[kNotifyBlockRows];
};

extern const NotifyDefaultBlock kNotifyDefaults[kNotifyBlocks];

}  // namespace qvr::records

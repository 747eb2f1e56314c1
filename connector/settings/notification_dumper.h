// NotificationDumper: the answer to the agent's question which product events
// it keeps by default, built from the product's built-in default
// notification table (common/records/notification_defaults.h) without asking
// the product. CollectDefaults groups the table's events per severity, in the
// order the severities first occur; FillNotificationDefaults writes them as
// the agent's Params: one array per named severity ("CRT", "ERR", "WRN",
// "INF"), each element {"ZQEVP_ND_EVETN_TYPE": event type name,
// "ZQEVP_ND_DAYS_TO_STORE_EVENT": 30}.
//
// The table is walked directly rather than through a framework record, so
// the answer needs no framework root and is the same before, during and
// after integration.
//
// Threads: a dumper is short-lived and used by one thread; the table is
// constant.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/agent/zqpar.h"

// "CRT", "ERR", "WRN" or "INF" for severities 1 to 4; null for any other.
const wchar_t* SeverityIdToName(uint32_t severity);

// False for the events the agent is not told to keep by default.
bool IsDefaultNotificationEvent(int32_t eventId);

class NotificationDumper {
 public:
  // One event of the table as the dumper keeps it.
  struct Event {
    uint32_t componentId;
    uint32_t eventId;
    uint32_t flags;  // bits 0 to 4: the five delivery flags
  };
  struct SeverityEntry {
    uint32_t severity;
    std::vector<Event> events;
  };

  // Rebuilds the entries from the table: events that are not published are
  // left out, each id at most once per severity, and the three fixed events
  // of the product's own status component are added.
  void CollectDefaults();
  // *out receives a new Params holding the answer; on an agent SDK error
  // (which passes) *out is left as it was.
  void FillNotificationDefaults(ZQPAR::Params** out) const;

  const std::vector<SeverityEntry>& Entries() const { return m_entries; }

 private:
  SeverityEntry& EntryOf(uint32_t severity);
  SeverityEntry* FindEntry(uint32_t severity);

  std::vector<SeverityEntry> m_entries;
};

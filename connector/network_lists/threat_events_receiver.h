// The receiver of anti-malware threat events
// (connector/events/event_receiver_base.h says what every receiver is made of
// and how it is threaded).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "connector/events/event_receiver_base.h"
#include "sdk/product/event_receiver_interfaces.h"

namespace antimalware {

// Threat storage-state changes, grouped per list and event type into
// multi-item list changes of "TIF", "Backup" and "Quarantine".
class ThreatEventsReciever : public connector_helpers::EventReceiverBase<IThreatEvents> {
 public:
  using EventReceiverBase::EventReceiverBase;
  // Always 0. Each group is published under its own barrier, so a group the
  // agent refuses (reported and traced) does not cost the others theirs.
  ruk::result_t OnThreatsStateChanged(const ruk::vector_t<ThreatStorageStateChange>& changes) override;
  // One multi-item event; nothing without a notifier, list name, event type
  // or ids. The agent's errors pass to the caller (an item action passes
  // them on to the agent).
  void PublishListItemsEvent(const std::vector<uint64_t>& ids, std::wstring listName, std::wstring eventType);
};

}  // namespace antimalware

// antimalware::ThreatEventsReciever.
#include "connector/network_lists/threat_events_receiver.h"

#include <map>

#include "connector/events/list_change_events.h"
#include "connector/events/receiver_barrier.h"

namespace antimalware {
namespace {

// Per list, per event type, the ids in the order of the entries. std::wstring
// orders by UTF-16 code unit, so the walk is "Backup", "Quarantine", "TIF"
// and within each Added, Deleted, Modified.
using Grouping = std::map<std::wstring, std::map<std::wstring, std::vector<uint64_t>>>;

// Turns each state change into at most two entries, by comparing the list names of the two states.
// A threat that moves from a "TIF" state to a "Quarantine" state is pushed under "TIF" Deleted and
// under "Quarantine" Added. An empty name means the state belongs to no list, so that side adds
// nothing.
Grouping Group(const ruk::vector_t<ThreatStorageStateChange>& changes) {
  Grouping groups;
  for (const ThreatStorageStateChange& change : changes) {
    // One combination is dropped: flag1 clear with flag2 set. With flag1 set the change counts
    // whatever flag2 holds.
    if (!change.flag1 && change.flag2) continue;
    const std::wstring oldList = StorageStateToListName(change.previousState);
    const std::wstring newList = StorageStateToListName(change.newState);
    if (oldList == newList) {
      // The threat stayed in its list, so the entry is a modification; two empty names leave no
      // trace in the groups.
      if (!newList.empty()) groups[newList][list_events::kItemModified].push_back(change.threatId);
      continue;
    }
    if (!oldList.empty()) groups[oldList][list_events::kItemDeleted].push_back(change.threatId);
    if (!newList.empty()) groups[newList][list_events::kItemAdded].push_back(change.threatId);
  }
  return groups;
}

}  // namespace

ruk::result_t ThreatEventsReciever::OnThreatsStateChanged(const ruk::vector_t<ThreatStorageStateChange>& changes) {
  // The outer barrier also covers the grouping, which runs before the first event goes out.
  connector_helpers::ReceiverBarrier(GetLocator(), QVR_HERE, nullptr, [&]() -> ruk::result_t {
    const Grouping groups = Group(changes);
    for (const auto& list : groups) {
      for (const auto& type : list.second) {
        connector_helpers::ReceiverBarrier(
            GetLocator(), QVR_HERE, "CON\tantimalware::ThreatEventsReciever: the agent refused a list change: %ws",
            [&]() -> ruk::result_t {
              PublishListItemsEvent(type.second, list.first, type.first);
              return velda::kOk;
            });
      }
    }
    return velda::kOk;
  });
  return velda::kOk;
}

void ThreatEventsReciever::PublishListItemsEvent(const std::vector<uint64_t>& ids, std::wstring listName,
                                                 std::wstring eventType) {
  list_events::PublishItemsEvent(GetNotifier(), ids, listName, eventType);
}

}  // namespace antimalware

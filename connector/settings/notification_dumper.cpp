/*
 * Builds the agent's default event list in two passes. The first walks a nested table of
 * components, severities and events, each level closed by an end marker, and groups the
 * publishable events by severity in m_entries. The second turns each group into an array of small
 * Params. Filtering is split between them: unpublishable events never enter m_entries, while
 * events in the ranges of kNotKept stay there and are dropped as the answer is written. Filling
 * before collecting gives an answer without arrays.
 */
#include "connector/settings/notification_dumper.h"

#include <algorithm>

#include "common/params_helpers.h"
#include "common/records/notification_defaults.h"
#include "common/sdk_ptr.h"
#include "connector/events/event_publishing.h"

using qvr::records::kNotifyDefaults;
using qvr::records::kNotifyDefaultsEnd;

namespace {

// The event every default answer leaves out although the table lists it:
// application launches are too frequent to keep.
constexpr uint32_t kApplicationLaunchedEvent = 701;
constexpr uint32_t kStatusComponent = 37;
constexpr long kDaysToStore = 30;

struct FixedEvent {
  uint32_t severity;
  uint32_t eventId;
};
// Severity first, then event id. Severity 2 has no fixed event.
constexpr FixedEvent kFixedEvents[] = {{1, 1401}, {3, 1403}, {4, 1402}};

struct IdRange {
  int32_t first;
  int32_t last;
};
// Ids the agent is not told to keep, as ranges.
constexpr IdRange kNotKept[] = {
    {0, 0},     {217, 218}, {220, 221}, {223, 223},   {301, 301},   {314, 315},   {317, 322},   {327, 330}, {332, 332},
    {401, 403}, {457, 459}, {601, 601}, {701, 701},   {704, 704},   {753, 754},   {801, 801},   {803, 803}, {805, 807},
    {901, 902}, {912, 912}, {940, 940}, {1020, 1020}, {1022, 1022}, {1310, 1310}, {1330, 1339},
};

}  // namespace

const wchar_t* SeverityIdToName(uint32_t severity) {
  switch (severity) {
    case 1:
      return L"CRT";
    case 2:
      return L"ERR";
    case 3:
      return L"WRN";
    case 4:
      return L"INF";
    default:
      return nullptr;
  }
}

// Both ends of a range belong to it: 218 is refused, 219 passes and 220 is refused again. An id in
// no range passes, so a new event is kept by default until a range covers it.
bool IsDefaultNotificationEvent(int32_t eventId) {
  for (const IdRange& range : kNotKept) {
    if (eventId >= range.first && eventId <= range.last) return false;
  }
  return true;
}

NotificationDumper::SeverityEntry* NotificationDumper::FindEntry(uint32_t severity) {
  for (SeverityEntry& entry : m_entries) {
    if (entry.severity == severity) return &entry;
  }
  return nullptr;
}

// The reference points into m_entries and holds only until another entry is added, which may move
// the vector's storage.
NotificationDumper::SeverityEntry& NotificationDumper::EntryOf(uint32_t severity) {
  if (SeverityEntry* found = FindEntry(severity)) return *found;
  m_entries.push_back(SeverityEntry{severity, {}});
  return m_entries.back();
}

void NotificationDumper::CollectDefaults() {
  m_entries.clear();
  for (const auto& block : kNotifyDefaults) {
    if (block.componentId == kNotifyDefaultsEnd) break;
    for (const auto& row : block.rows) {
      if (row.severity == kNotifyDefaultsEnd) break;
      for (const auto& event : row.events) {
        if (event.eventId == kNotifyDefaultsEnd) break;
        if (event.eventId == kApplicationLaunchedEvent) continue;
        if (!IsPublishableEvent(static_cast<int>(event.eventId))) continue;
        SeverityEntry& entry = EntryOf(row.severity);
        // Ids are compared within one severity, so an id listed under severities 1 and 3 is kept
        // in both. The first occurrence decides the component and flags.
        const bool known = std::any_of(entry.events.begin(), entry.events.end(),
                                       [&](const Event& kept) { return kept.eventId == event.eventId; });
        if (!known) entry.events.push_back(Event{block.componentId, event.eventId, event.flags});
      }
    }
  }
  // Added after the walk and only where the table produced the severity: without an entry for
  // severity 4, event 1402 is left out. These events pass neither the publishable check nor the
  // duplicate check.
  for (const FixedEvent& fixed : kFixedEvents) {
    if (SeverityEntry* entry = FindEntry(fixed.severity)) {
      entry->events.push_back(Event{kStatusComponent, fixed.eventId, 0});
    }
  }
}

void NotificationDumper::FillNotificationDefaults(ZQPAR::Params** out) const {
  SdkPtr<ZQPAR::Params> answer;
  ZQPAR_CreateParams(answer.Receive());
  for (const SeverityEntry& entry : m_entries) {
    const wchar_t* name = SeverityIdToName(entry.severity);
    // The name is the key in the answer, so a group without one cannot be written.
    if (name == nullptr) continue;
    SdkPtr<ZQPAR::ArrayValue> array;
    array.Attach(params_helpers::CreateArrayValue());
    for (const Event& event : entry.events) {
      if (!IsDefaultNotificationEvent(static_cast<int32_t>(event.eventId))) continue;
      SdkPtr<ZQPAR::Params> element;
      ZQPAR_CreateParams(element.Receive());
      SdkPtr<ZQPAR::StringValue> type;
      ZQPAR::CreateValue(EventIdToEventType(static_cast<int>(event.eventId)).c_str(), type.Receive());
      element->AddValue(L"ZQEVP_ND_EVETN_TYPE", type.get());
      SdkPtr<ZQPAR::IntValue> days;
      ZQPAR::CreateValue(kDaysToStore, days.Receive());
      element->AddValue(L"ZQEVP_ND_DAYS_TO_STORE_EVENT", days.get());
      SdkPtr<ZQPAR::ParamsValue> item;
      ZQPAR::CreateValue(element.get(), item.Receive());
      // The array grows by one slot per kept event: at size 2 it becomes 3 and the element goes to
      // index 2. Taking the size here leaves no gaps for filtered events.
      const unsigned long index = array->GetSize();
      array->SetSize(index + 1);
      array->SetAt(index, item.get());
    }
    // Reached even when the filter dropped the whole group, so the agent then gets an empty array
    // under the name.
    answer->AddValue(name, array.get());
  }
  *out = answer.Detach();
}

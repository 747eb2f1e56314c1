// The list-change events the agent learns of list changes by: one
// ZQCONN::Notifier::PublishEvent call with "NLST: ItemAdded",
// "NLST: ItemModified" or "NLST: ItemDeleted", a Params holding "ListName"
// and either the one item's "ListItemId" or the array "ListItemsIds", and
// the time "now". Also the list a threat storage state belongs to.
//
// The publishers hold their Params by owners on every path; an agent error
// thrown by PublishEvent passes to the caller, which decides what it
// becomes at its boundary.
//
// Threading: any thread; no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/agent/zqconn.h"

namespace list_events {

constexpr wchar_t kItemAdded[] = L"NLST: ItemAdded";
constexpr wchar_t kItemModified[] = L"NLST: ItemModified";
constexpr wchar_t kItemDeleted[] = L"NLST: ItemDeleted";

// The single-item form: {"ListName", "ListItemId"} at the time now.
void PublishItemEvent(ZQCONN::Notifier* notifier, const wchar_t* eventType, const wchar_t* listName,
                      const std::wstring& itemId);

// The multi-item form: {"ListName", "ListItemsIds": each id as 16 lower-case
// hexadecimal digits, in order} at the time now, after the Params dump
// labelled "NetworkList" and the event type. Nothing is published without a
// notifier, a list name, an event type or ids.
void PublishItemsEvent(ZQCONN::Notifier* notifier, const std::vector<uint64_t>& ids, const std::wstring& listName,
                       const std::wstring& eventType);

}  // namespace list_events

// The list of a threat storage state: 0, 1 "TIF"; 3, 4 "Backup"; 5, 7, 12
// "Quarantine"; empty for every other state.
std::wstring StorageStateToListName(int32_t state);

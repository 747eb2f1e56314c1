/*
 * Builds the Params for a list change, stamps them with the current time and passes them to the
 * agent's notifier during the call. StorageStateToListName supplies list names from storage
 * states.
 */
#include "connector/events/list_change_events.h"

#include "common/converter.h"
#include "common/params_helpers.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/events/list_params.h"
#include "sdk/agent/zqpar.h"

namespace list_events {

// The notifier is used without a check, so the caller must supply one, unlike in
// PublishItemsEvent.
void PublishItemEvent(ZQCONN::Notifier* notifier, const wchar_t* eventType, const wchar_t* listName,
                      const std::wstring& itemId) {
  SdkPtr<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.Receive());
  list_params::AddString(params.get(), L"ListName", listName);
  list_params::AddString(params.get(), L"ListItemId", itemId);
  const ZQCONN::TimePair now = MakePreciseTimeNow();
  notifier->PublishEvent(eventType, params.get(), &now);
}

void PublishItemsEvent(ZQCONN::Notifier* notifier, const std::vector<uint64_t>& ids, const std::wstring& listName,
                       const std::wstring& eventType) {
  if (notifier == nullptr || listName.empty() || eventType.empty() || ids.empty()) return;
  SdkPtr<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.Receive());
  list_params::AddString(params.get(), L"ListName", listName);

  SdkPtr<ZQPAR::ArrayValue> array;
  array.Attach(params_helpers::CreateArrayValue());
  // The array gets its full size first because the loop sets elements by index; id 255 at index 0
  // becomes "00000000000000ff".
  array->SetSize(static_cast<unsigned long>(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) {
    SdkPtr<ZQPAR::StringValue> id;
    ZQPAR::CreateValue(Uint64ToHex16(ids[i]).c_str(), id.Receive());
    array->SetAt(static_cast<unsigned long>(i), id.get());
  }
  list_params::AddValue(params.get(), L"ListItemsIds", array.get());

  ZQParams::Trace(L"NetworkList", eventType.c_str(), params.get());
  const ZQCONN::TimePair now = MakePreciseTimeNow();
  notifier->PublishEvent(eventType.c_str(), params.get(), &now);
}

}  // namespace list_events

std::wstring StorageStateToListName(int32_t state) {
  switch (state) {
    case 0:
    case 1:
      return L"TIF";
    case 3:
    case 4:
      return L"Backup";
    case 5:
    case 7:
    case 12:
      return L"Quarantine";
    // A state such as 2 belongs to no list; PublishItemsEvent publishes nothing for the empty
    // name.
    default:
      return std::wstring();
  }
}

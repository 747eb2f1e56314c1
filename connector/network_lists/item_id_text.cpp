/*
 * Recognises ids that begin with "APS" and collects their array positions, so that a caller can
 * leave those entries out by index.
 */
#include "connector/network_lists/item_id_text.h"

#include <cwchar>

namespace item_ids {

bool IsApsItemId(const wchar_t* text) {
  return text != nullptr && std::wcslen(text) >= 4 && std::wcsncmp(text, L"APS", 3) == 0;
}

std::set<int32_t> ApsPositions(const ZQSTD::TYWSTRARR& ids) {
  std::set<int32_t> positions;
  for (unsigned long i = 0; i < ids.count; ++i)
    if (ids.items != nullptr && IsApsItemId(ids.items[i])) positions.insert(static_cast<int32_t>(i));
  return positions;
}

}  // namespace item_ids

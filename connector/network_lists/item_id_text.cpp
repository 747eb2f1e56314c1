#include "connector/network_lists/item_id_text.h"

#include <cwchar>

namespace item_ids {

bool ParseHexId(const wchar_t* text, uint64_t* out) {
  if (text == nullptr) return false;
  uint64_t value = 0;
  size_t digits = 0;
  for (const wchar_t* p = text; *p != L'\0'; ++p, ++digits) {
    if (digits == 16) return false;
    unsigned digit;
    if (*p >= L'0' && *p <= L'9') {
      digit = static_cast<unsigned>(*p - L'0');
    } else if (*p >= L'a' && *p <= L'f') {
      digit = static_cast<unsigned>(*p - L'a' + 10);
    } else if (*p >= L'A' && *p <= L'F') {
      digit = static_cast<unsigned>(*p - L'A' + 10);
    } else {
      return false;
    }
    value = (value << 4) | digit;
  }
  if (digits == 0) return false;
  *out = value;
  return true;
}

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

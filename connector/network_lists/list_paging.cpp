#include "connector/network_lists/list_paging.h"

#include <algorithm>

namespace list_paging {

Page ThreatPage(int32_t start, int32_t count, uint32_t total) {
  Page page;
  const uint32_t first = start < 0 ? 0u : static_cast<uint32_t>(start);
  if (first > total) {
    page.failed = true;
    return page;
  }
  page.first = first;
  const uint32_t rest = total - first;
  page.count = count <= 0 ? rest : std::min(rest, static_cast<uint32_t>(count));
  return page;
}

int64_t AppControlAskCount(int32_t start, int32_t count, int64_t total) {
  const int64_t rest = total - static_cast<int64_t>(start);
  int64_t asked = count <= 0 ? rest : static_cast<int64_t>(count);
  if (count > 0 && static_cast<int64_t>(start) + count > total) asked = rest;
  return asked < 0 ? 0 : asked;
}

Page DevicePage(int32_t start, int32_t count, uint32_t total) {
  Page page;
  const uint32_t first = static_cast<uint32_t>(start);
  if (first >= total) return page;
  page.first = first;
  const uint32_t rest = total - first;
  page.count = count < 1 ? rest : std::min(rest, static_cast<uint32_t>(count));
  return page;
}

uint32_t VulnerabilityAskCount(int32_t count, uint32_t total) {
  if (count <= 0 || static_cast<uint32_t>(count) > total) return total;
  return static_cast<uint32_t>(count);
}

}  // namespace list_paging

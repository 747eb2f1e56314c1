/*
 * Cuts a signed start and count down to what a list holds. Three functions select a start and a
 * count; the last one bounds only the count.
 */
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
  // With a total of 10, start 8 and count 5, the rest is 2, so the page is items 8 and 9.
  page.count = count <= 0 ? rest : std::min(rest, static_cast<uint32_t>(count));
  return page;
}

LogRequest AppControlRequest(int32_t start, int32_t count, int64_t total) {
  LogRequest request;
  request.first = start < 0 ? 0 : start;
  const int64_t rest = std::max<int64_t>(0, total - request.first);
  request.count = count <= 0 ? rest : std::min<int64_t>(rest, count);
  return request;
}

Page DevicePage(int32_t start, int32_t count, uint32_t total) {
  Page page;
  // A start of -1 becomes 4294967295, which is never below a 32-bit total, so the page stays
  // empty.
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

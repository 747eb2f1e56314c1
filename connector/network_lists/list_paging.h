// The paging rule of each network list: which part of a list of `total`
// items the agent's signed start and count select. Pure arithmetic, so the
// rules of every list can be compared side by side; the lists apply them.
//
// Threading: no state; any thread.
#pragma once

#include <cstdint>

namespace list_paging {

// A page: `first` and at most `count` items from it. `failed` marks a
// start past the total of a threat list (traced by the caller).
struct Page {
  uint32_t first = 0;
  uint32_t count = 0;
  bool failed = false;
};

// "Quarantine", "Backup", "TIF": a negative start is 0; a start past the
// total fails with an empty page, one at the total is empty; a count of 0 or
// less takes the rest.
Page ThreatPage(int32_t start, int32_t count, uint32_t total);

// What the "AppControl" log is asked for: records from `first`, `count` of
// them.
struct LogRequest {
  int64_t first = 0;
  int64_t count = 0;
};

// "AppControl": a negative start is 0, as the threat lists read it; the rest
// of the log from there for a count of 0 or less, else count cut to the rest;
// never more than the log holds past the start. Computed in 64 bits, so a
// large start or count cannot overflow.
LogRequest AppControlRequest(int32_t start, int32_t count, int64_t total);

// "Device Control": start compared unsigned (a negative start is past the
// end); a count below 1 takes the rest.
Page DevicePage(int32_t start, int32_t count, uint32_t total);

// "Vulnerability": the count the storage is asked for from `start`: the
// total for a count of 0 or less or above the total (unsigned comparison).
uint32_t VulnerabilityAskCount(int32_t count, uint32_t total);

}  // namespace list_paging

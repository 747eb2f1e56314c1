#include "connector/encryption/encryption_status_codes.h"

#include "common/time_conversions.h"

namespace encryption_codes {
namespace {

const StatusCode kStatuses[] = {
    {0, "NONE", 0}, {1, "IN PROGRESS", 1}, {2, "FAILURE", 3}, {3, "DONE", 4}, {4, "REFUSED", 2}, {5, "REBOOT", 5},
};

// From 1582-10-15 to 1601-01-01, and from there to 1970-01-01, in 100 ns.
constexpr uint64_t kGregorianToFileTime = 5748192000000000ull;

}  // namespace

const StatusCode* FindStatus(int32_t productStatus) {
  for (const StatusCode& s : kStatuses)
    if (s.product == productStatus) return &s;
  return nullptr;
}

FILETIME ProductTimeToFileTime(uint64_t productTime) {
  const uint64_t fileTime = productTime - kGregorianToFileTime;
  FILETIME converted;
  converted.dwLowDateTime = static_cast<DWORD>(fileTime);
  converted.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  return converted;
}

int32_t EncryptionStatusRank(int32_t status) {
  // Indexed by status; a constant table, so concurrent first calls need no
  // guard.
  static constexpr int32_t kRanks[] = {1, 3, 5, 5, 2, 4, 0};
  if (status < 0 || status >= static_cast<int32_t>(sizeof kRanks / sizeof kRanks[0])) return 0;
  return kRanks[status];
}

int32_t ProductTimeToUnixSeconds(uint64_t productTime) {
  // A time before 1601 (0 included: the product does not know it) is before
  // 1970 too, and unknown to the agent as well.
  if (productTime < kGregorianToFileTime) return 0;
  return qvr::time::FileTimeToAgentSeconds(productTime - kGregorianToFileTime, 0);
}

}  // namespace encryption_codes

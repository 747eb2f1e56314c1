#include "common/time_conversions.h"

#include <limits>

namespace qvr::time {

int32_t FileTimeToAgentSeconds(uint64_t fileTime, int32_t fallback) {
  constexpr uint64_t kEpoch = static_cast<uint64_t>(kFileTimeUnixEpoch);
  constexpr uint64_t kLast = kEpoch + 0x7FFFFFFFull * 10000000ull;
  if (fileTime <= kEpoch || fileTime > kLast) return fallback;
  return static_cast<int32_t>((fileTime - kEpoch) / 10000000ull);
}

int32_t SaturateToInt32(int64_t seconds) {
  if (seconds < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (seconds > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(seconds);
}

int32_t AppControlFileTimeToSeconds(uint64_t fileTime) {
  if (fileTime == 0) return 0;
  // A FILETIME above the signed range reads as a time before 1601, which the
  // quotient below already pushes outside the 32-bit range.
  const int64_t seconds = (static_cast<int64_t>(fileTime) - kFileTimeUnixEpoch) / 10000000LL;
  if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max())
    return kOutOfRangeSeconds;
  return static_cast<int32_t>(seconds);
}

}  // namespace qvr::time

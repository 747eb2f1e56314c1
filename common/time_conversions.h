// Product times to the agent's seconds since 1970 (a signed 32-bit count).
//
// The product hands out three kinds of time: Windows FILETIME (100-ns units
// since 1601-01-01 UTC), framework date-time (10-ns units since 0001-01-01)
// and encryption times (100-ns units since 1582-10-15, 5748192000000000
// units before the FILETIME epoch). Each place that turns one into agent
// seconds keeps its own value for "unset" and its own rule for a quotient the
// 32-bit seconds cannot hold; they are written down here once, so the places
// stay consistent with each other and nobody mends one by copying another.
//
// | place                                   | input      | unset     | arithmetic                 | out of range     |
// |-----------------------------------------|------------|-----------|----------------------------|------------------|
// | quarantine-format record times          | FILETIME   | 0 -> -1   | signed (t - E) / 10^7      | negative 32-bit  |
// |                                         |            |           |                            | form -> MAX      |
// | threat list items (Quarantine, Backup,  | record     | -1 stays  | none: the record's seconds | as the record    |
// |   TIF), from the record above           | seconds    | ("missing")|                           |                  |
// | APS objects' store time                 | FILETIME   | none      | signed, low 32 bits signed | negative -> 0    |
// |                                         |            |           |                            | (range check)    |
// | application control item times          | FILETIME   | 0 -> 0    | signed (t - E) / 10^7      | outside int32 -> |
// |   (AppControlFileTimeToSeconds)         |            | (mended)  |                            | MAX (mended)     |
// | device control encryption state time    | FILETIME   | none      | (t - E) / 10^7             | outside 1970 to  |
// |                                         |            |           |                            | 2038 -> now      |
// | vulnerability item and event times      | date-time  | 0 -> 0    | signed (t - D) / 10^8      | negative -> MAX  |
// | encryption info provider key and        | FILETIME   | none      | (t - E) / 10^7             | outside 1970 to  |
// |   account times                         |            |           |                            | 2038 -> 0        |
// | full-disk encryption status time        | encryption | none      | t - 5748192000000000       | kept 64-bit      |
// | file-level encryption error "Time"      | encryption | none      | (t - P - E) / 10^7         | outside 1970 to  |
// |                                         |            |           |                            | 2038 -> 0        |
// | task schedule first run (to the agent)  | stored     | none      | local wall clock to real   | saturated to the |
// |                                         | seconds    |           | time, 64-bit               | 32-bit ends      |
//
// E = 116444736000000000 (1601 to 1970 in 100-ns units), D =
// 6213559680000000000 (0001 to 1970 in 10-ns units), P = 5748192000000000
// (1582-10-15 to 1601), MAX = 0x7FFFFFFF; date-time is the framework's.
// "Mended" rows differ
// from plain arithmetic only where that would wrap: an unset time of the
// application control would otherwise read as a date in 1601 (wrapping to
// 2009 in 32 bits), and unsigned low-32-bit quotients would wrap dates before
// 1970 to dates around 2106 and then to negative seconds.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>

namespace qvr::time {

// 100-ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;
// What a quotient the agent's 32-bit seconds cannot hold is sent as.
constexpr int32_t kOutOfRangeSeconds = 0x7FFFFFFF;

// The agent's seconds of a FILETIME that lies after 1970 and no later than
// 0x7FFFFFFF seconds after it; fallback for any other (an unknown time
// before 1970, one the 32-bit seconds cannot hold). Where a time has no
// fallback of its own, 0 stands for unknown.
int32_t FileTimeToAgentSeconds(uint64_t fileTime, int32_t fallback);

// A 64-bit count of seconds held at the ends of the 32-bit range instead of
// wrapping.
int32_t SaturateToInt32(int64_t seconds);

// Application control item times: a FILETIME of 0 (unset) gives 0; any other
// the signed quotient, or kOutOfRangeSeconds when it leaves the signed 32-bit
// range (a FILETIME above the signed 64-bit range included).
int32_t AppControlFileTimeToSeconds(uint64_t fileTime);

}  // namespace qvr::time

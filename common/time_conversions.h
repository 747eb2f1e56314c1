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
// | place                                  | input              | unset      | arithmetic                        | out of range                     |
// |----------------------------------------|--------------------|------------|-----------------------------------|----------------------------------|
// | quarantine-format record times         | FILETIME           | 0 -> -1    | signed 64-bit (t - E) / 10^7      | negative 32-bit form -> 0x7FFFFFFF|
// | threat list items (Quarantine/Backup/  | record seconds     | -1 stays   | none: the record's seconds as     | as the record holds it           |
// |   TIF), from the record above          |                    | -1         | they are ("missing" is -1)        |                                  |
// | APS objects' store time                | FILETIME           | none       | signed 64-bit, low 32 bits signed | negative -> 0 (range-checked     |
// |                                        |                    |            |                                   | conversion, level-200 trace)     |
// | application control item times         | FILETIME           | 0 -> 0     | signed 64-bit (t - E) / 10^7      | outside int32 -> 0x7FFFFFFF      |
// |   ("FirstStartTime", "CatZQDateTime")  |                    |            |   AppControlFileTimeToSeconds     |   (mended: no wrap)              |
// | device control encryption state time   | FILETIME           | none       | signed 64-bit (t - E) / 10^7      | as FileTimeToUnixTime            |
// | vulnerability item times               | framework date-time| 0 -> 0     | signed 64-bit (t - D) / 10^8      | negative -> 0x7FFFFFFF           |
// | encryption info provider key times     | FILETIME           | none       | was unsigned, low 32 bits         | clamped as framework date-times: |
// |                                        |                    |            |                                   |   outside 0..0x7FFFFFFF -> 0x7FFFFFFF (mended) |
// | full-disk encryption status time       | encryption time    | none       | minus 5748192000000000 -> FILETIME| FILETIME kept 64-bit             |
// | file-level encryption error "Time"     | encryption time    | none       | was unsigned, low 32 bits         | outside 0..0x7FFFFFFF -> 0x7FFFFFFF (mended) |
//
// E = 116444736000000000 (1601 to 1970 in 100-ns units), D =
// 6213559680000000000 (0001 to 1970 in 10-ns units). "Mended" rows differ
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

// Application control item times: a FILETIME of 0 (unset) gives 0; any other
// the signed quotient, or kOutOfRangeSeconds when it leaves the signed 32-bit
// range (a FILETIME above the signed 64-bit range included).
int32_t AppControlFileTimeToSeconds(uint64_t fileTime);

}  // namespace qvr::time

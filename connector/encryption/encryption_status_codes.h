// The product's encryption status values (the same for full-disk and
// file-level encryption) with their names and the agent's status codes, and
// the conversion of the product's status times to FILETIME. The helpers of
// either encryption throw their own exception for a value missing here.
//
// Pure functions, safe on any thread.
#pragma once

#include <windows.h>

#include <cstdint>

namespace encryption_codes {

struct StatusCode {
  int32_t product;
  const char* name;  // for traces
  int32_t agent;
};

// The row of a product status; null when the agent has no code for it.
const StatusCode* FindStatus(int32_t productStatus);

// 100-ns intervals since 1582-10-15 00:00 UTC as a FILETIME (since
// 1601-01-01), in 64-bit arithmetic.
FILETIME ProductTimeToFileTime(uint64_t productTime);

// The product's time as the agent's seconds since 1970-01-01 UTC when it
// lies between 1970 and 2038; 0 (unknown) for any other.
int32_t ProductTimeToUnixSeconds(uint64_t productTime);

// The rank of an agent encryption status, for choosing between the full-disk
// and the file-level one: 0 gives 1, 1 gives 3, 2 and 3 give 5, 4 gives 2,
// 5 gives 4; 6 and every other status 0.
int32_t EncryptionStatusRank(int32_t status);

}  // namespace encryption_codes

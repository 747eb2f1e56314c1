// The agent SDK's local data protection (zqmxstd.dll), on Windows' data
// protection API for the local machine: no key of the SDK's own is involved,
// and a blob whose protected data or signature was changed does not unprotect.
//
// Threading: any thread.
#pragma once

#include "sdk/agent/zqstd.h"

namespace ZQMXPWD {

// Both return 0 on success, with *out a new block of *outSize bytes freed
// with ZQMXPWD::Free; on failure a non-zero Win32 error code, and *out and
// *outSize are left untouched. Null out pointers, or null data with a non-zero
// size, give ERROR_INVALID_PARAMETER.
ZQSTD_API int ProtectDataLocally(const void* data, unsigned long size, void** out, unsigned long* outSize);
ZQSTD_API int UnprotectData(const void* data, unsigned long size, void** out, unsigned long* outSize);

// Wipes and frees a block from the two functions above; null is ignored.
ZQSTD_API void Free(void* block);

}  // namespace ZQMXPWD

// The agent's key service (zqmxwna.dll): encryption with the administration
// server's public key and decryption with its private key or with the agent's
// local key. The connector binds these on first use by their plain C names
// (LoadLibrary and GetProcAddress), so they are declared as function pointer
// types as well as functions.
//
// Each function reads the bytes of *input and, on success, stores in *output
// a new binary value (one reference for the caller). A failure is thrown as a
// ZQERR::Error* (sdk/agent/zqerr.h) carrying one of the codes below or
// another agent error code; *output is then left as it was.
//
// Threading: any thread, several calls at once.
#pragma once

#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqpar.h"

#ifdef ZQMXWNA_BUILD
#define ZQKS_API __declspec(dllexport)
#else
#define ZQKS_API __declspec(dllimport)
#endif

namespace ZQKS {

// The key service's own error codes.
enum : long {
  DECRYPT_SERVICE_NOT_ACCESSIBLE = 2852,
  ZQKSERR_WRONG_SERVICE = 2853,
  ZQKSERR_ACCESS_DENIED = 2857,
};

// What ZQKS_DecryptByKeyService returns; callers do not rely on it.
enum DecryptResult : long {
  DECRYPT_OK = 0,
};

}  // namespace ZQKS

extern "C" {

ZQKS_API ZQKS::DecryptResult ZQKS_DecryptByKeyService(ZQPAR::BinaryValue* input, ZQPAR::BinaryValue** output);
ZQKS_API int ZQKS_DecryptByLocalKey(ZQPAR::BinaryValue* input, ZQPAR::BinaryValue** output);
ZQKS_API void ZQKS_EncryptByKeyService(ZQPAR::BinaryValue* input, ZQPAR::BinaryValue** output);

}  // extern "C"

typedef ZQKS::DecryptResult (*ZQKS_DecryptByKeyService_t)(ZQPAR::BinaryValue*, ZQPAR::BinaryValue**);
typedef int (*ZQKS_DecryptByLocalKey_t)(ZQPAR::BinaryValue*, ZQPAR::BinaryValue**);
typedef void (*ZQKS_EncryptByKeyService_t)(ZQPAR::BinaryValue*, ZQPAR::BinaryValue**);

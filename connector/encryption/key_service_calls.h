// The guarded calls into the agent's key service, as the encryption callback
// makes them. Each SEH_ function binds its key-service function through the
// binder and runs its CPP_ function; a binding that fails stands for the
// exception the platform's delay-load helper would raise, and goes through
// NodarKeyServiceExceptionFilter, which turns it into a result. Each CPP_
// function calls the key service and turns an agent error it throws into a
// result through MapZQKSError, after reporting it to the agent SDK.
//
// A structured exception inside the key service (an access violation, a
// RaiseException) reaches the filter through a structured frame around the
// call (platform/structured_exception_guard.h). A key-service call that
// throws a C++ exception other than an agent error (or memory exhaustion,
// which passes on to the caller's barrier) is treated like the structured
// exception that such a throw raises on this platform: the filter sees its
// code, 0xE06D7363.
//
// Results: 0 on success, the filter's or the mapping's result otherwise; the
// guard starts from kErrNotInitialized. Output values are stored by the key service
// only.
//
// Threading: no state of its own; any thread, several at once.
#pragma once

#include <windows.h>

#include "connector/encryption/key_service_binder.h"
#include "ruk/result.h"
#include "sdk/agent/zqks.h"
#include "sdk/agent/zqpar.h"

namespace connector::encryption_common {

// The exception code of a C++ throw as the platform's structured handlers
// see it, and its first information word.
constexpr DWORD kCppExceptionCode = 0xE06D7363;
constexpr ULONG_PTR kCppExceptionMagic = 0x19930520;

ruk::result_t MapZQKSError(long code);

// Sets *result from the exception and returns 1 (run the handler).
int NodarKeyServiceExceptionFilter(EXCEPTION_POINTERS* exception, ruk::result_t* result);

ruk::result_t CPP_ZQKS_DecryptByKeyService(ZQKS_DecryptByKeyService_t function, ZQPAR::BinaryValue* input,
                                           ZQPAR::BinaryValue** output);
ruk::result_t CPP_ZQKS_DecryptByLocalKey(ZQKS_DecryptByLocalKey_t function, ZQPAR::BinaryValue* input,
                                         ZQPAR::BinaryValue** output);
ruk::result_t CPP_ZQKS_EncryptByKeyService(ZQKS_EncryptByKeyService_t function, ZQPAR::BinaryValue* input,
                                           ZQPAR::BinaryValue** output);

ruk::result_t SEH_ZQKS_DecryptByKeyService(ZQPAR::BinaryValue* input, ZQPAR::BinaryValue** output,
                                           KeyServiceBinder& binder = KeyServiceBinder::Process());
ruk::result_t SEH_ZQKS_DecryptByLocalKey(ZQPAR::BinaryValue* input, ZQPAR::BinaryValue** output,
                                         KeyServiceBinder& binder = KeyServiceBinder::Process());
ruk::result_t SEH_ZQKS_EncryptByKeyService(ZQPAR::BinaryValue* input, ZQPAR::BinaryValue** output,
                                           KeyServiceBinder& binder = KeyServiceBinder::Process());

}  // namespace connector::encryption_common

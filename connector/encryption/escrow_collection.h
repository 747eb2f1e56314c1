// The escrow exchange behind the agent's encryption info provider: the
// product's full-disk encryption data (disk keys with their recovery data,
// the disk accounts), marked by the product as handed over, turned into the
// agent's Params; and the agent's report of a delivery passed back to the
// product by its request id.
//
// Keys, passwords, recovery data and its serialized bytes are plain secrets:
// every block that held them is zero-filled before it is released, on every
// path. The Params built are handed over as they are (never cloned), so the
// connector keeps no copy of the secrets they carry; the debug dump shows
// their sizes only.
//
// Exceptions: remote_api::VeldaException (no remote locator),
// ruk::ResultCodeException (serializing failed kErrNotReady, a SID that does
// not convert kErrConversionFailed, the product refusing an acknowledgement),
// encryption_info::RequestIdError (a request id that does not parse),
// std::bad_alloc. The provider maps them to agent errors.
//
// Threading: any agent thread; no state between calls.
#pragma once

#include "common/sdk_ptr.h"
#include "ruk/interfaces.h"
#include "ruk/vector.h"
#include "sdk/agent/zqpar.h"
#include "sdk/product/encryption_services.h"

namespace encryption_info {

// The encryption-info Params, or null when there is nothing to hand over
// (no info provider; its read failed; no recovery serializer). The product's
// records are held in blocks of `allocator` (the process heap when null).
SdkPtr<ZQPAR::Params> CollectEscrowInfo(ruk::IAllocator* allocator);

// Reports the delivery of `requestId` to the product as accepted or failed.
// An info provider that is not available is traced and the report dropped.
void AcknowledgeEscrow(const wchar_t* requestId, bool accepted);

// Zero-fills the secrets of the records in place (their blocks stay).
void WipeSecrets(data_protection::facade::FdeDiskInfo& disk) noexcept;
void WipeSecrets(data_protection::facade::FdeAccountInfo& account) noexcept;
void WipeSecrets(data_protection::facade::FdeRecoveryData& recovery) noexcept;

}  // namespace encryption_info

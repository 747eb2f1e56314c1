// The file-level encryption state of the computer and of its removable
// drives, read from the product's file-encryption facade and given in the
// agent's codes; the code maps from the product's values to the agent's
// codes, and their decimal texts as event attributes carry them.
//
// A value the agent has no code for throws connector_helpers::BaseException
// (common/base_exception.h) with the message "Unsupported operation type: %d"
// or "Unsupported disk type: %d" (and so on), so a caller that can do
// without the attribute catches it as std::exception.
//
// Every reader gets the facade from the product's remote service locator for
// its one call and releases it before returning. A reader that fails traces
// why at level 300 and returns false with its out-arguments as the caller
// preset them.
//
// Threading: the maps are pure functions, safe on any thread; the readers run
// on any agent thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/records/encryption_audit_records.h"
#include "common/records/serializable.h"
#include "ruk/objptr.h"
#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqpar.h"
#include "sdk/product/encryption_services.h"

namespace fle_helpers {

// The agent status of the computer.
bool getEncryptionStatus(int32_t& status);
// The agent status, the agent encryption rule and the status time of a
// removable drive.
bool getRemovableEncryptionStatus(const std::wstring& deviceId, int32_t& status, int32_t& rule, FILETIME& time);

// The services from the product's remote service locator: the locator's
// result, or kErrUnspecified (traced) when the locator itself cannot be had.
ruk::result_t getFileEncryptionFacade(ruk::objptr_t<IFileEncryptionFacade>& facade);
ruk::result_t getErrorsStorage(ruk::objptr_t<FileEncryption::IEncryptionErrorsStorage>& storage);

// The ids of a page of the "DataProtectionErrors" list, in the storage's
// order, replacing what `ids` held; a negative start or count, or a failed
// storage, leaves `ids` as it was (traced).
void getEncryptionErrorsList(int32_t start, int32_t count, std::vector<std::wstring>& ids);
// The item values of one error into `params` (created by the caller): set as
// far as they got when the storage or a value fails (traced). The agent's
// errors pass to the caller.
void fillEncryptionErrorParams(ZQPAR::Params* params, const std::wstring& errorId);

// 100-ns units of a duration.
uint64_t MakeDuration(uint32_t days, uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t microseconds);
// At least 12 hours have passed since the error's time (the project's clock).
bool isErrorDue(const FileEncryption::EncryptionError& error);
// Shown to the agent now: no hold-back text, and type 0, 1 or 2, or 12 once
// it is due.
bool isErrorPublishable(const FileEncryption::EncryptionError& error);
// Type 12 also tells the agent that the application properties changed.
void notifyErrorHostStatus(const FileEncryption::EncryptionError& error, ZQCONN::Notifier* notifier);

// Status and removable encryption mode maps and names (traces only).
int32_t encryptionStatusToAgent(int32_t status);
int32_t removableModeToRule(int32_t mode);
std::string encryptionStatusToText(int32_t status);
std::string removableModeToText(int32_t mode);
// 1 -> 0, 2 -> 1, 3 -> 0.
int32_t actionTypeToAgent(int32_t actionType);

// 1 -> 1, 2 -> 2, 3 -> 1.
int32_t operationTypeToAgent(int32_t operationType);
// 1 -> 1, 2 -> 2.
int32_t diskTypeToAgent(int32_t diskType);

// The agent code as "%d".
std::wstring operationTypeToText(int32_t operationType);
std::wstring diskTypeToText(int32_t diskType);

// A file-level encryption audit event of the product (record type
// 0x7202D3FD; anything else is ignored); the notifier may be null. Types 1 to
// 4 tell the agent that the application properties changed, 201 to 204 that
// the drive's "Device Control" item was modified; other types are ignored.
// Without a notifier a notice is traced and dropped; the agent's errors pass
// to the caller. Called on the thread that delivers the message.
void processAuditEvent(const cSerializable* event, ZQCONN::Notifier* notifier);
void notifyHostStatusChanged(const cFleAuditEvent& event, ZQCONN::Notifier* notifier);
void notifyRemovableStatusChanged(const cFleAuditEvent& event, ZQCONN::Notifier* notifier);

}  // namespace fle_helpers

// The full-disk encryption state of the computer and of its disks, read from
// the product's full-disk encryption service provider and given in the
// agent's codes; the product's full-disk encryption audit events turned into
// the agent's notices.
//
// Every reader gets the service from the product's remote service locator
// for its one call and releases it before returning. A reader that fails
// traces why at level 300 and returns false with its out-arguments as the
// caller preset them (getDiskEncryptionAvailable writes the code the product
// gave even when it is not 0). Also the locator's own failure gives false.
// A product value the agent has no code for throws
// connector_helpers::BaseException from the maps, and makes a reader fail.
//
// Threading: the readers run on any agent thread, the event functions on
// the thread that delivers the product's message; nothing is shared but the
// notifier the caller passes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/records/encryption_audit_records.h"
#include "common/records/serializable.h"
#include "ruk/objptr.h"
#include "sdk/agent/zqconn.h"
#include "sdk/product/encryption_services.h"

namespace fde_helpers {

// The agent status of the computer.
bool getEncryptionStatus(int32_t& status);
// The agent status, the agent encryption rule and the status time of a
// device.
bool getDiskEncryptionStatus(const std::wstring& deviceId, int32_t& status, int32_t& rule, FILETIME& time);
// True when encryption is available on the device (code 0); `code` gets the
// product's code whenever it was read.
bool getDiskEncryptionAvailable(const std::wstring& deviceId, int32_t& code);
// `bootable` is set false first; true is returned when the flag was read.
bool getHddBootable(const std::wstring& deviceId, bool& bootable);

// The service from the product's remote service locator: the locator's
// result, or kErrUnspecified (traced) when the locator itself cannot be had.
ruk::result_t getFdeServiceProvider(ruk::objptr_t<data_protection::facade::IFdeServiceProvider>& provider);

// Maps of the product's values: status to the agent status, removable
// encryption mode to the agent rule, and their names for traces.
int32_t encryptionStatusToAgent(int32_t status);
int32_t removableModeToRule(int32_t mode);
std::string encryptionStatusToText(int32_t status);
std::string removableModeToText(int32_t mode);

// An audit event of the full-disk encryption (the product's record of type
// 0xCCD0F28B; anything else is ignored); the notifier may be null. The event
// types 1 to 6, 15 to 17, 23 and 24 tell the agent that the application
// properties changed and, for a removable drive, that its "Device Control"
// item was modified; other types are ignored. Without a notifier a notice is
// traced and dropped; the agent's errors pass to the caller.
void processAuditEvent(const cSerializable* event, ZQCONN::Notifier* notifier);
void notifyHostStatusChanged(const cFdeAuditEvent& event, ZQCONN::Notifier* notifier);
void notifyRemovableStatusChanged(const cFdeAuditEvent& event, ZQCONN::Notifier* notifier);

}  // namespace fde_helpers

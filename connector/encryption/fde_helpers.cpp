/*
 * Answers the agent's questions about full-disk encryption and turns the product's audit records
 * into agent notices. A reader takes the service from ProviderFor, which looks it up through
 * getFdeServiceProvider, and makes its product call. The computer and disk statuses are left to
 * the shared readers, while the availability and bootable flags are read here. The constants
 * kHelpers and kAuditSource hand the shared code this unit's names and mode codes, and no call
 * leaves state for the next.
 */
#include "connector/encryption/fde_helpers.h"

#include <string>

#include "common/records/framework_binding.h"
#include "connector/encryption/audit_notices.h"
#include "connector/encryption/status_readers.h"

namespace fde_helpers {

namespace {

using data_protection::facade::IFdeServiceProvider;
namespace readers = encryption_readers;

const encryption_audit::Source kAuditSource{"FDE", "fde_helpers"};

// A row ties a product mode to its name and to the agent's rule: mode 2 is "DECRYPT" and becomes
// rule 32. kHelpers takes the row count with sizeof, so a row added here is counted without
// another edit.
const readers::ModeCode kModes[] = {{0, "NONE", 0}, {1, "ENCRYPT", 8}, {2, "DECRYPT", 32}};

// The lines are those the maps' exceptions report.
const readers::Helpers kHelpers{"FDE",
                                "fde_helpers",
                                "connector/encryption/fde_helpers",
                                "Can't obtainIFdeServiceProvider interface: %terr",
                                kModes,
                                sizeof kModes / sizeof kModes[0],
                                /*statusLine=*/28,
                                /*modeLine=*/44,
                                /*statusTextLine=*/66,
                                /*modeTextLine=*/82};

// The result may be null, so a reader that calls the service itself must test it before use.
ruk::objptr_t<IFdeServiceProvider> ProviderFor(const char* function) {
  return readers::ServiceFor<IFdeServiceProvider>(kHelpers, function, getFdeServiceProvider);
}

}  // namespace

ruk::result_t getFdeServiceProvider(ruk::objptr_t<IFdeServiceProvider>& provider) {
  return readers::GetRemoteService(
      provider, "CON\t[FDE] [fde_helpers::getFdeServiceProvider] Can't obtain remote service locator: %s");
}

bool getEncryptionStatus(int32_t& status) {
  const char* function = "getEncryptionStatus";
  return readers::ReadEncryptionStatus(kHelpers, function, ProviderFor(function), status);
}

bool getDiskEncryptionStatus(const std::wstring& deviceId, int32_t& status, int32_t& rule, FILETIME& time) {
  const char* function = "getDiskEncryptionStatus";
  // The member pointer tells the shared reader which product method to call, so the same code can
  // serve interfaces whose status methods have different names.
  return readers::ReadDriveStatus(kHelpers, function, ProviderFor(function), &IFdeServiceProvider::GetDiskStatus,
                                  deviceId, status, rule, time);
}

bool getDiskEncryptionAvailable(const std::wstring& deviceId, int32_t& code) {
  ruk::objptr_t<IFdeServiceProvider> provider = ProviderFor("getDiskEncryptionAvailable");
  if (!provider) return false;
  // The product writes to a local copy, so a failed call cannot disturb the caller's `code`.
  int32_t available = code;
  const ruk::result_t res = provider->GetEncryptionAvailable(deviceId.c_str(), &available);
  provider.reset();
  if (res < 0) {
    Trace(g_root, 300,
          "CON\t[FDE] [fde_helpers::getDiskEncryptionAvailable] Can't get encryption available flag: %terr", res);
    return false;
  }
  // Stored before the test, so a caller that gets false can still see the product's answer: a 5
  // leaves `code` at 5 and returns false, a 0 leaves 0 and returns true.
  code = available;
  if (available != 0) {
    Trace(g_root, 300, "CON\t[FDE] [fde_helpers::getDiskEncryptionAvailable] Encryption available flag: %d", available);
    return false;
  }
  return true;
}

bool getHddBootable(const std::wstring& deviceId, bool& bootable) {
  // Cleared before the lookup, so here a failure does not keep the caller's preset value as the
  // other readers do.
  bootable = false;
  ruk::objptr_t<IFdeServiceProvider> provider = ProviderFor("getHddBootable");
  if (!provider) return false;
  int32_t value = 0;
  const ruk::result_t res = provider->GetHddBootable(deviceId.c_str(), &value);
  provider.reset();
  if (res < 0) {
    Trace(g_root, 300, "CON\t[FDE] [fde_helpers::getHddBootable] Can't get encryption availavle flag: %terr", res);
    return false;
  }
  bootable = value == 0;
  return true;
}

int32_t encryptionStatusToAgent(int32_t status) { return readers::StatusToAgent(kHelpers, status); }

int32_t removableModeToRule(int32_t mode) { return readers::ModeToRule(kHelpers, mode); }

std::string encryptionStatusToText(int32_t status) { return readers::StatusToText(kHelpers, status); }

std::string removableModeToText(int32_t mode) { return readers::ModeToText(kHelpers, mode); }

void processAuditEvent(const cSerializable* event, ZQCONN::Notifier* notifier) {
  // The type check is what makes the static_cast below valid; it must stay ahead of any access to
  // the record's fields.
  if (event == nullptr || !event->IsBasedOn(cFdeAuditEvent::eSerId)) return;
  const cFdeAuditEvent& audit = static_cast<const cFdeAuditEvent&>(*event);
  switch (audit.eventType) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 15:
    case 16:
    case 17:
    case 23:
    case 24:
      notifyHostStatusChanged(audit, notifier);
      // A removable drive gets this notice in addition to the host one, which goes first; if the
      // host notice throws, this one is not sent.
      if (audit.deviceKind == 1) notifyRemovableStatusChanged(audit, notifier);
      return;
    default:
      return;
  }
}

void notifyHostStatusChanged(const cFdeAuditEvent& event, ZQCONN::Notifier* notifier) {
  encryption_audit::NotifyHostStatusChanged(kAuditSource, event.eventType, notifier);
}

void notifyRemovableStatusChanged(const cFdeAuditEvent& event, ZQCONN::Notifier* notifier) {
  encryption_audit::NotifyRemovableStatusChanged(kAuditSource, event.eventType, event.hardwareId, notifier);
}

}  // namespace fde_helpers

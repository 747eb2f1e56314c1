#include "connector/encryption/fde_helpers.h"

#include <exception>
#include <string>

#include "common/base_exception.h"
#include "common/records/framework_binding.h"
#include "common/remote_helpers.h"
#include "common/sdk_text_helpers.h"
#include "connector/encryption/audit_notices.h"
#include "connector/encryption/encryption_status_codes.h"

namespace fde_helpers {

namespace {

const encryption_audit::Source kAuditSource{"FDE", "fde_helpers"};

using data_protection::facade::IFdeServiceProvider;

// The place the maps' exceptions report: this unit's path without its
// extension, and the line of each map.
constexpr char kSourceUnit[] = "connector/encryption/fde_helpers";
constexpr int kStatusLine = 28;
constexpr int kModeLine = 44;
constexpr int kStatusTextLine = 66;
constexpr int kModeTextLine = 82;

constexpr ruk::result_t kNoLocator = static_cast<ruk::result_t>(0x8000004Bu);

struct ModeCode {
  int32_t product;
  const char* name;
  int32_t rule;
};
const ModeCode kModes[] = {{0, "NONE", 0}, {1, "ENCRYPT", 8}, {2, "DECRYPT", 32}};

const ModeCode* FindMode(int32_t mode) {
  for (const ModeCode& m : kModes)
    if (m.product == mode) return &m;
  return nullptr;
}

[[noreturn]] void ThrowUnsupported(const char* what, int32_t value, int line) {
  throw connector_helpers::BaseException(std::string("Unsupported ") + what + ": " + std::to_string(value), kSourceUnit,
                                         line);
}

const encryption_codes::StatusCode& StatusOrThrow(int32_t status, int line) {
  const encryption_codes::StatusCode* found = encryption_codes::FindStatus(status);
  if (found == nullptr) ThrowUnsupported("encryption status", status, line);
  return *found;
}

const ModeCode& ModeOrThrow(int32_t mode, int line) {
  const ModeCode* found = FindMode(mode);
  if (found == nullptr) ThrowUnsupported("removable encryption mode", mode, line);
  return *found;
}

// The service for one reader; null after the reader's trace when there is
// none.
ruk::objptr_t<IFdeServiceProvider> ProviderFor(const char* obtainFailure) {
  ruk::objptr_t<IFdeServiceProvider> provider;
  const ruk::result_t res = getFdeServiceProvider(provider);
  if (res < 0 || !provider) {
    Trace(g_root, 300, obtainFailure, res);
    provider.reset();
  }
  return provider;
}

}  // namespace

ruk::result_t getFdeServiceProvider(ruk::objptr_t<IFdeServiceProvider>& provider) {
  ruk::objptr_t<ruk::IServiceLocator> locator;
  try {
    locator = remote_api::GetServiceLocator();
  } catch (const std::exception& e) {
    Trace(g_root, 300, "CON\t[FDE] [fde_helpers::getFdeServiceProvider] Can't obtain remote service locator: %s",
          e.what());
    return kNoLocator;
  }
  ruk::objptr_t<IFdeServiceProvider> got;
  const ruk::result_t res = locator->GetService(IFdeServiceProvider::IID, 0, got.VoidRef());
  if (res >= 0) provider = std::move(got);
  return res;
}

bool getEncryptionStatus(int32_t& status) {
  ruk::objptr_t<IFdeServiceProvider> provider =
      ProviderFor("CON\t[FDE] [fde_helpers::getEncryptionStatus] Can't obtainIFdeServiceProvider interface: %terr");
  if (!provider) return false;
  int32_t productStatus = 0;
  const ruk::result_t res = provider->GetEncryptionStatus(&productStatus);
  provider.reset();
  if (res < 0) {
    Trace(g_root, 300, "CON\t[FDE] [fde_helpers::getEncryptionStatus] Can't get encryption status: %terr", res);
    return false;
  }
  try {
    const encryption_codes::StatusCode& code = StatusOrThrow(productStatus, kStatusLine);
    status = code.agent;
    Trace(g_root, 500, "CON\t[FDE] [fde_helpers::getEncryptionStatus] Status: %s", code.name);
    return true;
  } catch (const std::exception& e) {
    Trace(g_root, 300, "CON\t[FDE] [fde_helpers::getEncryptionStatus] Can't convert encryption status: %s", e.what());
    return false;
  }
}

bool getDiskEncryptionStatus(const std::wstring& deviceId, int32_t& status, int32_t& rule, FILETIME& time) {
  ruk::objptr_t<IFdeServiceProvider> provider =
      ProviderFor("CON\t[FDE] [fde_helpers::getDiskEncryptionStatus] Can't obtainIFdeServiceProvider interface: %terr");
  if (!provider) return false;
  data_protection::facade::FdeDiskStatus record;
  const ruk::result_t res = provider->GetDiskStatus(deviceId.c_str(), &record);
  provider.reset();
  if (res < 0) {
    Trace(g_root, 300, "CON\t[FDE] [fde_helpers::getDiskEncryptionStatus] Can't get encryption status: %terr", res);
    return false;
  }
  try {
    const encryption_codes::StatusCode& code = StatusOrThrow(record.status, kStatusLine);
    const ModeCode& mode = ModeOrThrow(record.mode, kModeLine);
    // Written together, so that a value the agent has no code for leaves all
    // three as they were.
    time = encryption_codes::ProductTimeToFileTime(record.time);
    status = code.agent;
    rule = mode.rule;
    Trace(g_root, 500, "CON\t[FDE] [fde_helpers::getDiskEncryptionStatus] Device: [%S], Status: %s, Mode: %s",
          deviceId.c_str(), code.name, mode.name);
    return true;
  } catch (const std::exception& e) {
    Trace(g_root, 300, "CON\t[FDE] [fde_helpers::getDiskEncryptionStatus] Can't convert removable status: %s",
          e.what());
    return false;
  }
}

bool getDiskEncryptionAvailable(const std::wstring& deviceId, int32_t& code) {
  ruk::objptr_t<IFdeServiceProvider> provider = ProviderFor(
      "CON\t[FDE] [fde_helpers::getDiskEncryptionAvailable] Can't obtainIFdeServiceProvider interface: %terr");
  if (!provider) return false;
  int32_t available = code;
  const ruk::result_t res = provider->GetEncryptionAvailable(deviceId.c_str(), &available);
  provider.reset();
  if (res < 0) {
    Trace(g_root, 300,
          "CON\t[FDE] [fde_helpers::getDiskEncryptionAvailable] Can't get encryption available flag: %terr", res);
    return false;
  }
  code = available;
  if (available != 0) {
    Trace(g_root, 300, "CON\t[FDE] [fde_helpers::getDiskEncryptionAvailable] Encryption available flag: %d", available);
    return false;
  }
  return true;
}

bool getHddBootable(const std::wstring& deviceId, bool& bootable) {
  bootable = false;
  ruk::objptr_t<IFdeServiceProvider> provider =
      ProviderFor("CON\t[FDE] [fde_helpers::getHddBootable] Can't obtainIFdeServiceProvider interface: %terr");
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

int32_t encryptionStatusToAgent(int32_t status) { return StatusOrThrow(status, kStatusLine).agent; }

int32_t removableModeToRule(int32_t mode) { return ModeOrThrow(mode, kModeLine).rule; }

std::string encryptionStatusToText(int32_t status) { return StatusOrThrow(status, kStatusTextLine).name; }

std::string removableModeToText(int32_t mode) { return ModeOrThrow(mode, kModeTextLine).name; }

void processAuditEvent(const cSerializable* event, ZQCONN::Notifier* notifier) {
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

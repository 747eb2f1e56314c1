/*
 * Serves the agent's view of file-level encryption: statuses, the list of encryption errors, and
 * notices raised from audit records. Status readers go through FacadeFor and the shared readers,
 * while the error functions fetch the errors storage themselves, copy out what they need and
 * release it before converting. Listing gives ids, and an id passed to fillEncryptionErrorParams
 * gives that error's details. The code maps throw on a value they do not know, so a caller must be
 * ready for that wherever a product value is converted.
 */
#include "connector/encryption/fle_helpers.h"

#include <exception>
#include <string>
#include <utility>

#include "common/clock.h"
#include "common/converter.h"
#include "common/records/framework_binding.h"
#include "common/remote_helpers.h"
#include "common/sdk_ptr.h"
#include "common/sdk_text_helpers.h"
#include "connector/encryption/audit_notices.h"
#include "connector/encryption/encryption_status_codes.h"
#include "connector/encryption/status_readers.h"
#include "ruk/text.h"

namespace fle_helpers {

namespace {

const encryption_audit::Source kAuditSource{"FLE", "fle_helpers"};

namespace readers = encryption_readers;

// The place the maps' exceptions report: this unit's path without its
// extension, and the line of each map.
constexpr char kSourceUnit[] = "connector/encryption/fle_helpers";
constexpr int kOperationTypeLine = 99;
constexpr int kDiskTypeLine = 113;
constexpr int kActionTypeLine = 128;

// Product mode, name and agent rule. The rule is not always the mode itself: mode 2 stays 2, but
// mode 3, "DECRYPT", becomes 16.
const readers::ModeCode kModes[] = {{0, "NONE", 0}, {1, "ONLY NEW", 1}, {2, "ALL", 2}, {3, "DECRYPT", 16}};

const readers::Helpers kHelpers{"FLE",
                                "fle_helpers",
                                kSourceUnit,
                                "Can't obtain Encryption facade interface: %terr",
                                kModes,
                                sizeof kModes / sizeof kModes[0],
                                /*statusLine=*/69,
                                /*modeLine=*/166,
                                /*statusTextLine=*/188,
                                /*modeTextLine=*/206};

// Marked noreturn because the maps below end their default branch with this call and have no value
// to return after it.
[[noreturn]] void ThrowUnsupported(const char* what, int32_t value, int line) {
  readers::ThrowUnsupported(kHelpers, what, value, line);
}

ruk::objptr_t<IFileEncryptionFacade> FacadeFor(const char* function) {
  return readers::ServiceFor<IFileEncryptionFacade>(kHelpers, function, getFileEncryptionFacade);
}

// A string16_t may hold a null pointer, which must not reach a std::wstring constructor; it is
// read as empty text instead. The result points into `text`, so it must not outlive it.
const wchar_t* Text(const ruk::string16_t& text) { return text.c_str() != nullptr ? text.c_str() : L""; }

// Sets (replaces or appends) one value of an item.
template <class V, class... A>
void SetCreated(ZQPAR::Params* params, const wchar_t* name, A... args) {
  // V has to be named by the caller: a time and an integer are both passed as long, and only the
  // type of this pointer tells CreateValue which kind to make. The local reference is dropped on
  // return, also when SetValue throws.
  SdkPtr<V> value;
  ZQPAR::CreateValue(args..., value.Receive());
  params->SetValue(name, value.get());
}

}  // namespace

void getEncryptionErrorsList(int32_t start, int32_t count, std::vector<std::wstring>& ids) {
  // Checked before the storage is looked up, so bad arguments cost no remote call. Zero passes for
  // both.
  if (start < 0 || count < 0) {
    Trace(g_root, 300, "CON\t[FLE] [fle_helpers::getEncryptionErrorsList] Invalid params: start = %d, count = %d",
          start, count);
    return;
  }
  ruk::objptr_t<FileEncryption::IEncryptionErrorsStorage> storage;
  ruk::result_t res = getErrorsStorage(storage);
  // A lookup that reports success but gives no object is treated as a failure too, since the
  // storage is used right after.
  if (res < 0 || !storage) {
    Trace(g_root, 300, "CON\t[FLE] [fle_helpers::getEncryptionErrorsList] Can't obtain errors storage interface: %terr",
          res);
    return;
  }
  ruk::vector_t<ruk::string16_t> page;
  res = storage->GetErrorIds(start, count, &page);
  storage.reset();
  if (res < 0) {
    Trace(g_root, 300, "CON\t[FLE] [fle_helpers::getEncryptionErrorsList] Can't ger errors ids: %terr", res);
    return;
  }
  Trace(g_root, 500,
        "CON\t[FLE] [fle_helpers::getEncryptionErrorsList] Got %d error(s) from position %d (%d requested)",
        static_cast<int>(page.size()), start, count);
  // Built aside, so that running out of memory leaves the caller's list whole.
  std::vector<std::wstring> found;
  found.reserve(page.size());
  for (const ruk::string16_t& id : page) found.emplace_back(Text(id));
  // A successful read of an empty page therefore empties the caller's list, while every failure
  // above returns with the old ids still in it.
  ids.swap(found);
}

void fillEncryptionErrorParams(ZQPAR::Params* params, const std::wstring& errorId) {
  ruk::objptr_t<FileEncryption::IEncryptionErrorsStorage> storage;
  ruk::result_t res = getErrorsStorage(storage);
  if (res < 0 || !storage) {
    Trace(g_root, 300,
          "CON\t[FLE] [fle_helpers::fillEncryptionErrorParams] Can't obtain Errors storage interface: %terr", res);
    return;
  }
  FileEncryption::EncryptionError error;
  res = storage->GetError(ruk::text::ToString16(errorId.c_str()), &error);
  storage.reset();
  if (res < 0) {
    Trace(g_root, 300,
          "CON\t[FLE] [fle_helpers::fillEncryptionErrorParams] Can't get error with ID:[%S], error code = %terr",
          errorId.c_str(), res);
    return;
  }
  // Values are set one by one with no rollback. With an unknown action type, for example,
  // ListName, ErrorId and Time are already in `params` when the map throws, and OperationType and
  // the texts after it are not set.
  try {
    SetCreated<ZQPAR::StringValue>(params, L"ListName", L"DataProtectionErrors");
    SetCreated<ZQPAR::StringValue>(params, L"ErrorId", Text(error.id));
    SetCreated<ZQPAR::DateTimeValue>(params, L"Time",
                                     static_cast<long>(encryption_codes::ProductTimeToUnixSeconds(error.time)));
    SetCreated<ZQPAR::IntValue>(params, L"OperationType", static_cast<long>(actionTypeToAgent(error.actionType)));
    SetCreated<ZQPAR::StringValue>(params, L"Location", Text(error.location));
    SetCreated<ZQPAR::StringValue>(params, L"Description", Text(error.description));
    SetCreated<ZQPAR::StringValue>(params, L"RuleDescription", Text(error.ruleDescription));
  } catch (const std::exception& e) {
    Trace(g_root, 300, "CON\t[FLE] [fle_helpers::fillEncryptionErrorParams] Can't convert error record: %s", e.what());
    return;
  }
  ZQParams::Trace(L"errorParams", L"fillEncryptionErrorParams", params);
  Trace(g_root, 500, "CON\t[FLE] [fle_helpers::fillEncryptionErrorParams] Added info for error ID:[%S]",
        errorId.c_str());
}

uint64_t MakeDuration(uint32_t days, uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t microseconds) {
  // Widening `days` first makes the whole sum 64-bit, so large arguments do not wrap at 32 bits.
  // Twelve hours give 43,200 seconds, that is 432,000,000,000 units; one microsecond is 10 units.
  const uint64_t totalSeconds = ((uint64_t{days} * 24 + hours) * 60 + minutes) * 60 + seconds;
  return totalSeconds * 10000000ull + uint64_t{microseconds} * 10ull;
}

bool isErrorDue(const FileEncryption::EncryptionError& error) {
  const FILETIME time = encryption_codes::ProductTimeToFileTime(error.time);
  // The two halves are joined into one number because a FILETIME cannot be added to or compared
  // half by half. The limit is inclusive: an error of 20:00 is due at exactly 08:00 the next day.
  const uint64_t due =
      ((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) + MakeDuration(0, 12, 0, 0, 0);
  FILETIME now;
  qvr::GetClock().SystemTimeAsFileTime(&now);
  return due <= ((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

bool isErrorPublishable(const FileEncryption::EncryptionError& error) {
  // The hold-back text outranks the type: even an error of type 0 stays hidden while it has one.
  if (error.holdBack.size() != 0) return false;
  switch (error.errorType) {
    case 0:
    case 1:
    case 2:
      return true;
    case 12:
      return isErrorDue(error);
    default:
      return false;
  }
}

void notifyErrorHostStatus(const FileEncryption::EncryptionError& error, ZQCONN::Notifier* notifier) {
  // Only the type is looked at, not whether the error is due or held back; a caller that cares
  // asks isErrorPublishable first. A missing notifier ends the call without a trace.
  if (error.errorType != 12 || notifier == nullptr) return;
  const ZQCONN::TimePair now = MakePreciseTimeNow();
  notifier->ApplicationPropertiesChange(&now);
  Trace(g_root, 400, "CON\t[FLE] [HostStatusChanged] Application properties change sent (Reason: '%d')",
        error.errorType);
}

ruk::result_t getFileEncryptionFacade(ruk::objptr_t<IFileEncryptionFacade>& facade) {
  return readers::GetRemoteService(
      facade, "CON\t[FLE] [fle_helpers::getFileEncryptionFacade] Can't obtain remote service locator: %s");
}

ruk::result_t getErrorsStorage(ruk::objptr_t<FileEncryption::IEncryptionErrorsStorage>& storage) {
  return readers::GetRemoteService(
      storage, "CON\t[FLE] [fle_helpers::getErrorsStorage] Can't obtain remote service locator: %s");
}

bool getEncryptionStatus(int32_t& status) {
  const char* function = "getEncryptionStatus";
  return readers::ReadEncryptionStatus(kHelpers, function, FacadeFor(function), status);
}

bool getRemovableEncryptionStatus(const std::wstring& deviceId, int32_t& status, int32_t& rule, FILETIME& time) {
  const char* function = "getRemovableEncryptionStatus";
  // Same shared reader as for whole disks, pointed at the facade's method for removable drives.
  return readers::ReadDriveStatus(kHelpers, function, FacadeFor(function), &IFileEncryptionFacade::GetRemovableStatus,
                                  deviceId, status, rule, time);
}

int32_t encryptionStatusToAgent(int32_t status) { return readers::StatusToAgent(kHelpers, status); }

int32_t removableModeToRule(int32_t mode) { return readers::ModeToRule(kHelpers, mode); }

std::string encryptionStatusToText(int32_t status) { return readers::StatusToText(kHelpers, status); }

std::string removableModeToText(int32_t mode) { return readers::ModeToText(kHelpers, mode); }

// Groups the product's values as operationTypeToAgent does, 1 with 3 and 2 alone, but the agent's
// codes here start at 0 instead of 1. The two maps are not interchangeable: 2 gives 1 here and 2
// there.
int32_t actionTypeToAgent(int32_t actionType) {
  switch (actionType) {
    case 1:
    case 3:
      return 0;
    case 2:
      return 1;
    default:
      ThrowUnsupported("action type", actionType, kActionTypeLine);
  }
}

int32_t operationTypeToAgent(int32_t operationType) {
  switch (operationType) {
    case 1:
    case 3:
      return 1;
    case 2:
      return 2;
    default:
      ThrowUnsupported("operation type", operationType, kOperationTypeLine);
  }
}

// The values pass through unchanged, yet the switch is needed to reject others: a 3 throws instead
// of reaching the agent as an unknown code.
int32_t diskTypeToAgent(int32_t diskType) {
  switch (diskType) {
    case 1:
      return 1;
    case 2:
      return 2;
    default:
      ThrowUnsupported("disk type", diskType, kDiskTypeLine);
  }
}

// Throws like the map it calls, so an unsupported type yields no text at all; 3 gives "1".
std::wstring operationTypeToText(int32_t operationType) { return std::to_wstring(operationTypeToAgent(operationType)); }

std::wstring diskTypeToText(int32_t diskType) { return std::to_wstring(diskTypeToAgent(diskType)); }

void processAuditEvent(const cSerializable* event, ZQCONN::Notifier* notifier) {
  // Null and foreign records leave here, before the cast that relies on the record's type.
  if (event == nullptr || !event->IsBasedOn(cFleAuditEvent::eSerId)) return;
  const cFleAuditEvent& audit = static_cast<const cFleAuditEvent&>(*event);
  // One event leads to one notice at most: the low types concern the computer, the 200 range a
  // drive. The full-disk counterpart can send both for a single event.
  switch (audit.eventType) {
    case 1:
    case 2:
    case 3:
    case 4:
      notifyHostStatusChanged(audit, notifier);
      return;
    case 201:
    case 202:
    case 203:
    case 204:
      notifyRemovableStatusChanged(audit, notifier);
      return;
    default:
      return;
  }
}

void notifyHostStatusChanged(const cFleAuditEvent& event, ZQCONN::Notifier* notifier) {
  encryption_audit::NotifyHostStatusChanged(kAuditSource, event.eventType, notifier);
}

void notifyRemovableStatusChanged(const cFleAuditEvent& event, ZQCONN::Notifier* notifier) {
  encryption_audit::NotifyRemovableStatusChanged(kAuditSource, event.eventType, event.hardwareId, notifier);
}

}  // namespace fle_helpers

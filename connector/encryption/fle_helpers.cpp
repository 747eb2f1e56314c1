#include "connector/encryption/fle_helpers.h"

#include <string>

#include "common/base_exception.h"

namespace fle_helpers {
namespace {

// The place the maps' exceptions report: this unit's path without its
// extension, and the line of each map.
constexpr char kSourceUnit[] = "connector/encryption/fle_helpers";
constexpr int kOperationTypeLine = 99;
constexpr int kDiskTypeLine = 113;

[[noreturn]] void ThrowUnsupported(const char* what, int32_t value, int line) {
  throw connector_helpers::BaseException(std::string("Unsupported ") + what + ": " + std::to_string(value), kSourceUnit,
                                         line);
}

}  // namespace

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

std::wstring operationTypeToText(int32_t operationType) { return std::to_wstring(operationTypeToAgent(operationType)); }

std::wstring diskTypeToText(int32_t diskType) { return std::to_wstring(diskTypeToAgent(diskType)); }

void processAuditEvent(const cSerializable*, ZQCONN::Notifier*) {}

}  // namespace fle_helpers

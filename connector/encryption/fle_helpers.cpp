#include "connector/encryption/fle_helpers.h"

#include <stdexcept>

namespace fle_helpers {
namespace {

[[noreturn]] void ThrowUnsupported(const char* what, int32_t value) {
  throw std::invalid_argument(std::string("Unsupported ") + what + ": " + std::to_string(value));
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
      ThrowUnsupported("operation type", operationType);
  }
}

int32_t diskTypeToAgent(int32_t diskType) {
  switch (diskType) {
    case 1:
      return 1;
    case 2:
      return 2;
    default:
      ThrowUnsupported("disk type", diskType);
  }
}

std::wstring operationTypeToText(int32_t operationType) { return std::to_wstring(operationTypeToAgent(operationType)); }

std::wstring diskTypeToText(int32_t diskType) { return std::to_wstring(diskTypeToAgent(diskType)); }

}  // namespace fle_helpers

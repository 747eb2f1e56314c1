/*
 * Looks up the product's status and mode values in code tables and hands the agent's equivalents
 * to the shared readers. The lookups throw on an unknown value; the two Convert functions catch
 * that, trace it and return false, so callers see only a bool and untouched outputs.
 */
#include "connector/encryption/status_readers.h"

#include "common/base_exception.h"

namespace encryption_readers {

// The result is used as a format string, so tail may carry specifiers such as %terr, while kind,
// name and function must not contain a percent sign.
std::string TraceText(const Helpers& helpers, const char* function, const char* tail) {
  return std::string("CON\t[") + helpers.kind + "] [" + helpers.name + "::" + function + "] " + tail;
}

void ThrowUnsupported(const Helpers& helpers, const char* what, int32_t value, int line) {
  throw connector_helpers::BaseException(std::string("Unsupported ") + what + ": " + std::to_string(value),
                                         helpers.sourceUnit, line);
}

const encryption_codes::StatusCode& StatusOrThrow(const Helpers& helpers, int32_t status, int line) {
  const encryption_codes::StatusCode* found = encryption_codes::FindStatus(status);
  if (found == nullptr) ThrowUnsupported(helpers, "encryption status", status, line);
  return *found;
}

// A linear search in which the first match wins; an empty table always throws. No return follows
// the loop because ThrowUnsupported is declared noreturn.
const ModeCode& ModeOrThrow(const Helpers& helpers, int32_t mode, int line) {
  for (size_t i = 0; i < helpers.modeCount; ++i)
    if (helpers.modes[i].product == mode) return helpers.modes[i];
  ThrowUnsupported(helpers, "removable encryption mode", mode, line);
}

bool ConvertEncryptionStatus(const Helpers& helpers, const char* function, ruk::result_t res, int32_t productStatus,
                             int32_t& status) {
  // On a failed call the product's value is not looked at.
  if (res < 0) {
    Trace(g_root, 300, TraceText(helpers, function, "Can't get encryption status: %terr").c_str(), res);
    return false;
  }
  try {
    const encryption_codes::StatusCode& code = StatusOrThrow(helpers, productStatus, helpers.statusLine);
    status = code.agent;
    Trace(g_root, 500, TraceText(helpers, function, "Status: %s").c_str(), code.name);
    return true;
  } catch (const std::exception& e) {
    Trace(g_root, 300, TraceText(helpers, function, "Can't convert encryption status: %s").c_str(), e.what());
    return false;
  }
}

bool ConvertDriveStatus(const Helpers& helpers, const char* function, const std::wstring& deviceId, ruk::result_t res,
                        const data_protection::facade::FdeDiskStatus& record, int32_t& status, int32_t& rule,
                        FILETIME& time) {
  if (res < 0) {
    Trace(g_root, 300, TraceText(helpers, function, "Can't get encryption status: %terr").c_str(), res);
    return false;
  }
  try {
    const encryption_codes::StatusCode& code = StatusOrThrow(helpers, record.status, helpers.statusLine);
    const ModeCode& mode = ModeOrThrow(helpers, record.mode, helpers.modeLine);
    // Both lookups come first because they can throw. The outputs are assigned only after them, so
    // a known status with an unknown mode changes none of the three.
    time = encryption_codes::ProductTimeToFileTime(record.time);
    status = code.agent;
    rule = mode.rule;
    Trace(g_root, 500, TraceText(helpers, function, "Device: [%S], Status: %s, Mode: %s").c_str(), deviceId.c_str(),
          code.name, mode.name);
    return true;
  } catch (const std::exception& e) {
    Trace(g_root, 300, TraceText(helpers, function, "Can't convert removable status: %s").c_str(), e.what());
    return false;
  }
}

}  // namespace encryption_readers

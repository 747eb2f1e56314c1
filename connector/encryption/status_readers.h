// The status readers that full-disk and file-level encryption share: each
// encryption's helpers are thin uses of these, naming what differs (the
// service, the helpers' names in the traces, the removable-mode table and the
// lines their exceptions report). The trace texts are each helper's own:
// "CON\t[<kind>] [<helpers>::<function>] ...".
//
// Threads: any; each reader takes its own reference to the service.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "common/records/framework_binding.h"
#include "common/remote_helpers.h"
#include "connector/encryption/encryption_status_codes.h"
#include "ruk/objptr.h"
#include "sdk/product/encryption_services.h"
#include "sdk/velda/results.h"

namespace encryption_readers {

struct ModeCode {
  int32_t product;
  const char* name;  // for traces
  int32_t rule;      // the agent's rule
};

// What differs between the two encryptions' helpers.
struct Helpers {
  const char* kind;           // "FDE", "FLE"
  const char* name;           // "fde_helpers", "fle_helpers"
  const char* sourceUnit;     // where the maps' exceptions say they were thrown
  const char* obtainFailure;  // the trace tail when the service cannot be had (one %terr)
  const ModeCode* modes;
  size_t modeCount;
  int statusLine, modeLine, statusTextLine, modeTextLine;
};

// "CON\t[<kind>] [<name>::<function>] " followed by `tail`.
std::string TraceText(const Helpers& helpers, const char* function, const char* tail);

[[noreturn]] void ThrowUnsupported(const Helpers& helpers, const char* what, int32_t value, int line);
const encryption_codes::StatusCode& StatusOrThrow(const Helpers& helpers, int32_t status, int line);
const ModeCode& ModeOrThrow(const Helpers& helpers, int32_t mode, int line);

// The maps of the product's values the helpers export.
inline int32_t StatusToAgent(const Helpers& h, int32_t status) { return StatusOrThrow(h, status, h.statusLine).agent; }
inline int32_t ModeToRule(const Helpers& h, int32_t mode) { return ModeOrThrow(h, mode, h.modeLine).rule; }
inline std::string StatusToText(const Helpers& h, int32_t status) {
  return StatusOrThrow(h, status, h.statusTextLine).name;
}
inline std::string ModeToText(const Helpers& h, int32_t mode) { return ModeOrThrow(h, mode, h.modeTextLine).name; }

// What a reader makes of the product's answer: a failed call is traced; a
// value the agent has no code for is traced and writes nothing.
bool ConvertEncryptionStatus(const Helpers& helpers, const char* function, ruk::result_t res, int32_t productStatus,
                             int32_t& status);
bool ConvertDriveStatus(const Helpers& helpers, const char* function, const std::wstring& deviceId, ruk::result_t res,
                        const data_protection::facade::FdeDiskStatus& record, int32_t& status, int32_t& rule,
                        FILETIME& time);

// A service of the product's remote service locator: the locator's result,
// or kErrUnspecified (traced with `locatorFailure`, one %s) when the locator
// itself cannot be had.
template <class I>
ruk::result_t GetRemoteService(ruk::objptr_t<I>& service, const char* locatorFailure) {
  ruk::objptr_t<ruk::IServiceLocator> locator;
  try {
    locator = remote_api::GetServiceLocator();
  } catch (const std::exception& e) {
    Trace(g_root, 300, locatorFailure, e.what());
    return velda::kErrUnspecified;
  }
  ruk::objptr_t<I> got;
  const ruk::result_t res = locator->GetService(I::IID, 0, got.VoidRef());
  if (res >= 0) service = std::move(got);
  return res;
}

// The service for one reader (`get` fills it and returns the result); null
// after the reader's trace when there is none.
template <class I, class Get>
ruk::objptr_t<I> ServiceFor(const Helpers& helpers, const char* function, Get get) {
  ruk::objptr_t<I> service;
  const ruk::result_t res = get(service);
  if (res < 0 || !service) {
    Trace(g_root, 300, TraceText(helpers, function, helpers.obtainFailure).c_str(), res);
    service.reset();
  }
  return service;
}

// The computer's encryption status through the service's GetEncryptionStatus:
// `status` is written only when the product's value has an agent code.
template <class I>
bool ReadEncryptionStatus(const Helpers& helpers, const char* function, ruk::objptr_t<I> service, int32_t& status) {
  if (!service) return false;
  int32_t productStatus = 0;
  const ruk::result_t res = service->GetEncryptionStatus(&productStatus);
  service.reset();
  return ConvertEncryptionStatus(helpers, function, res, productStatus, status);
}

// One drive's status record through the service's `get` (GetDiskStatus,
// GetRemovableStatus); the service is let go before the answer is looked at.
// Status, rule and time are written together, so a value the agent has no
// code for leaves all three as they were.
template <class I>
bool ReadDriveStatus(const Helpers& helpers, const char* function, ruk::objptr_t<I> service,
                     ruk::result_t (I::*get)(const wchar_t*, data_protection::facade::FdeDiskStatus*),
                     const std::wstring& deviceId, int32_t& status, int32_t& rule, FILETIME& time) {
  if (!service) return false;
  data_protection::facade::FdeDiskStatus record;
  const ruk::result_t res = (service.get()->*get)(deviceId.c_str(), &record);
  service.reset();
  return ConvertDriveStatus(helpers, function, deviceId, res, record, status, rule, time);
}

}  // namespace encryption_readers

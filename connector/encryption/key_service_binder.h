// KeyServiceBinder: binds the agent's key service (zqmxwna.dll) on first use,
// by name, with LoadLibrary and GetProcAddress. The connector does not import
// the library, so a host without it still loads the connector; a missing
// library or function is reported the way the platform's delay-load helper
// reports it: an exception record with code 0xC06D007E (module not found) or
// 0xC06D007F (procedure not found) whose first information word points to a
// delay-load information record naming the module and the procedure. The
// callers hand that record to their exception filter.
//
// Binding is retried on every call until it succeeds (the library may be
// installed while the connector runs), then kept: the library stays loaded
// as long as the binder lives, and the process-wide binder lives until the
// process ends, as a delay-loaded library would.
//
// Threading: any thread, several at once; the binder's lock orders the
// loading and resolving, the calls themselves run outside it.
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <delayimp.h>

#include <string>

#include "common/lock.h"
#include "common/owner.h"

namespace connector::encryption_common {

enum class KeyServiceFunction { DecryptByKeyService, DecryptByLocalKey, EncryptByKeyService };

constexpr DWORD kDelayLoadModuleNotFound = 0xC06D007E;
constexpr DWORD kDelayLoadProcNotFound = 0xC06D007F;

// The exception a failed binding stands for. The pointers refer into the
// object itself, so it is neither copied nor moved.
struct KeyServiceBindFailure {
  KeyServiceBindFailure() = default;
  KeyServiceBindFailure(const KeyServiceBindFailure&) = delete;
  KeyServiceBindFailure& operator=(const KeyServiceBindFailure&) = delete;

  EXCEPTION_RECORD record = {};
  DelayLoadInfo info = {};
  EXCEPTION_POINTERS pointers = {};
};

class KeyServiceBinder {
 public:
  // The library's file name, found by the system's search order.
  explicit KeyServiceBinder(std::string libraryName = "zqmxwna.dll");
  KeyServiceBinder(const KeyServiceBinder&) = delete;
  KeyServiceBinder& operator=(const KeyServiceBinder&) = delete;

  // The binder the connector's callers use; never destroyed.
  static KeyServiceBinder& Process();

  // The function's address, or null with failure filled in.
  FARPROC Bind(KeyServiceFunction function, KeyServiceBindFailure& failure);

  // The function's exported name.
  static const char* NameOf(KeyServiceFunction function) noexcept;

 private:
  static constexpr int kFunctions = 3;

  void Fail(DWORD code, KeyServiceFunction function, DWORD lastError, KeyServiceBindFailure& failure) const;

  const std::string m_libraryName;
  qvr::Lock m_lock;
  qvr::UniqueModule m_module;
  FARPROC m_functions[kFunctions] = {};
};

}  // namespace connector::encryption_common

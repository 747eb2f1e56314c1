/*
 * Loads the key service library on first use and resolves its functions by name, keeping each
 * address for later calls. Bind does the work under a lock; when it cannot deliver, it returns
 * null and Fail fills the caller's failure record in the layout of a delay-load exception.
 */
#include "connector/encryption/key_service_binder.h"

#include <utility>

namespace connector::encryption_common {

KeyServiceBinder::KeyServiceBinder(std::string libraryName) : m_libraryName(std::move(libraryName)) {}

KeyServiceBinder& KeyServiceBinder::Process() {
  // Never destroyed: the library stays loaded until the process ends, and no
  // FreeLibrary runs while the loader lock is held at module unload.
  static KeyServiceBinder* binder = new KeyServiceBinder();
  return *binder;
}

const char* KeyServiceBinder::NameOf(KeyServiceFunction function) noexcept {
  switch (function) {
    case KeyServiceFunction::DecryptByKeyService:
      return "ZQKS_DecryptByKeyService";
    case KeyServiceFunction::DecryptByLocalKey:
      return "ZQKS_DecryptByLocalKey";
    case KeyServiceFunction::EncryptByKeyService:
      return "ZQKS_EncryptByKeyService";
  }
  return nullptr;
}

FARPROC KeyServiceBinder::Bind(KeyServiceFunction function, KeyServiceBindFailure& failure) {
  // The enum value is the array index, unchecked, so a new function needs a slot in m_functions as
  // well as a name in NameOf.
  const int index = static_cast<int>(function);
  qvr::LockGuard guard(m_lock);
  // Only successes are remembered: after a failure the next call tries again, and a library
  // already loaded is kept even if a function was not found.
  if (m_functions[index] != nullptr) return m_functions[index];
  if (!m_module) {
    m_module.reset(::LoadLibraryA(m_libraryName.c_str()));
    if (!m_module) {
      Fail(kDelayLoadModuleNotFound, function, ::GetLastError(), failure);
      return nullptr;
    }
  }
  FARPROC address = ::GetProcAddress(m_module.get(), NameOf(function));
  if (address == nullptr) {
    Fail(kDelayLoadProcNotFound, function, ::GetLastError(), failure);
    return nullptr;
  }
  m_functions[index] = address;
  return address;
}

void KeyServiceBinder::Fail(DWORD code, KeyServiceFunction function, DWORD lastError,
                            KeyServiceBindFailure& failure) const {
  failure.info = DelayLoadInfo{};
  failure.info.cb = sizeof(DelayLoadInfo);
  failure.info.szDll = m_libraryName.c_str();
  failure.info.dlp.fImportByName = TRUE;
  failure.info.dlp.szProcName = NameOf(function);
  failure.info.hmodCur = m_module.get();
  failure.info.dwLastError = lastError;
  failure.record = EXCEPTION_RECORD{};
  failure.record.ExceptionCode = code;
  failure.record.NumberParameters = 1;
  // The record points into `failure` itself, and szDll into this binder, so `failure` must stay
  // where it is while its pointers are in use. A copy would still refer to the first object.
  failure.record.ExceptionInformation[0] = reinterpret_cast<ULONG_PTR>(&failure.info);
  failure.pointers.ExceptionRecord = &failure.record;
  failure.pointers.ContextRecord = nullptr;
}

}  // namespace connector::encryption_common

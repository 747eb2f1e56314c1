// The loader of the product's component modules: finds a module by name,
// resolves its two exports ("rukGetObjectFactory", "rukCanUnloadModule") and
// creates objects through the module's class factories on a service locator.
//
// DirectServiceFactory holds one module for as long as it lives (the platform
// service locator keeps the "service" module this way); the load-once form,
// LoadModuleAndCreateInstanceDirect, fills a module holder on its first call
// and reuses it afterwards (the application infrastructure's
// "app_core_legacy"). Objects created from a module must be released before
// its holder frees it. Runs during the single-threaded start-up and shutdown
// of the product link; keeps no shared state.
//
// Typical use:
//   ruk::detail::DirectServiceFactory factory;
//   factory.Load(folder + L"\\service");          // throws on failure
//   ruk::objptr_t<ruk::IThreadPool> pool;
//   factory.CreateServiceInstance(locator, ruk::CLSID_ThreadPool, pool);
#pragma once

#include <windows.h>

#include "common/owner.h"

#include <cstdint>
#include <utility>

#include "ruk/basic_string.h"
#include "ruk/interfaces.h"
#include "ruk/objptr.h"
#include "sdk/product/component_module.h"

namespace ruk {
namespace filesystem {

// The platform's library file name of a module name or path: on Windows the
// text with ".dll" appended ("c:\product\service" names c:\product\service.dll).
string16_t PathMakePlatformLibraryName(const string16_t& module);

}  // namespace filesystem

namespace detail {

// An owned Win32 module handle (the tree's module owner) with the loading
// and symbol lookup of the component loader.
class ModuleHandle {
 public:

  // LoadLibraryW of the path; the mapped GetLastError when no handle comes
  // back, else sOk. A handle is stored whenever one comes back.
  result_t Open(const wchar_t* path);
  // GetProcAddress into the typed pointer; the mapped GetLastError when the
  // symbol is missing (the pointer is left alone then).
  template <class Func>
  result_t GetSymbol(const char* name, Func& function) const {
    FARPROC address = nullptr;
    result_t result = GetSymbolAddress(name, address);
    if (result >= 0) function = reinterpret_cast<Func>(reinterpret_cast<void*>(address));
    return result;
  }

  void reset() { m_handle.reset(); }
  HMODULE get() const { return m_handle.get(); }
  bool IsEmpty() const { return !m_handle.valid(); }
  void swap(ModuleHandle& other) { m_handle.swap(other.m_handle); }

 private:
  result_t GetSymbolAddress(const char* name, FARPROC& address) const;

  qvr::UniqueModule m_handle;
};

// One loaded component module and its two exports.
class DirectServiceFactory {
 public:
  DirectServiceFactory() = default;
  DirectServiceFactory(const DirectServiceFactory&) = delete;
  DirectServiceFactory& operator=(const DirectServiceFactory&) = delete;

  // Loads the module and resolves both exports; throws
  // ruk::InvalidResultException on failure. Call on an empty factory.
  void Load(const string16_t& module);

  // Creates one object of the class for the interface through the module's
  // factory; throws ruk::InvalidResultException on failure (out stays null).
  void CreateServiceInstance(IServiceLocator* sl, uint32_t clsid, uint32_t iid, void** out);
  template <class T>
  void CreateServiceInstance(IServiceLocator* sl, uint32_t clsid, objptr_t<T>& service) {
    service.reset();
    CreateServiceInstance(sl, clsid, T::IID, service.VoidRef());
  }

  // Frees the module (its objects must be gone) and forgets the exports.
  void Unload();

  bool IsLoaded() const { return !m_module.IsEmpty(); }
  GetObjectFactoryFunc GetObjectFactory() const { return m_getObjectFactory; }

 private:
  ModuleHandle m_module;
  GetObjectFactoryFunc m_getObjectFactory = nullptr;
  CanUnloadModuleFunc m_canUnloadModule = nullptr;
};

}  // namespace detail

// Asks the module's export for the class factory and the factory for an
// object of the interface; the factory reference is released in every case.
// Returns the failing step's result (out stays null) or the creation's; a
// success without a factory or without an object is 0x80000040.
result_t CreateInstanceDirect(GetObjectFactoryFunc getObjectFactory, IServiceLocator* sl,
                              uint32_t clsid, uint32_t iid, void** out);

// Loads the module into the holder when it is still empty, then creates one
// object as CreateInstanceDirect does. Never throws for a failed step: the
// result says which went wrong.
result_t LoadModuleAndCreateInstanceDirect(detail::ModuleHandle& module, const wchar_t* path,
                                           IServiceLocator* sl, uint32_t clsid, uint32_t iid,
                                           void** out);

}  // namespace ruk

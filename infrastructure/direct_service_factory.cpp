/*
 * Loads component modules and creates objects through the factory export they offer. Negative
 * results are failures throughout; DirectServiceFactory turns them into exceptions, while the free
 * functions return them. Both routes meet in CreateInstanceDirect, which settles who owns the
 * factory and the object. A DirectServiceFactory needs Load before it can create anything, and
 * Unload puts it back to that state.
 */
#include "infrastructure/direct_service_factory.h"

#include "ruk/exception.h"
#include "ruk/result.h"

namespace ruk {
namespace {

constexpr const char kFile[] = "infrastructure\\direct_service_factory";

// Call it directly after the failing Win32 call, because a later call may overwrite the thread's
// last error.
result_t LastErrorResult() { return Win32ErrorToResult(::GetLastError()); }

}  // namespace

namespace filesystem {

string16_t PathMakePlatformLibraryName(const string16_t& module) {
  // Windows puts no prefix before the file name of a library.
  string16_t name(module);
  // The 4 counts the characters of ".dll" without its terminator.
  name.append(L".dll", 4);
  return name;
}

}  // namespace filesystem

namespace detail {

result_t ModuleHandle::Open(const wchar_t* path) {
  HMODULE handle = ::LoadLibraryW(path);
  if (!handle) return LastErrorResult();
  // Reached only with a valid handle, so a failed load leaves the holder as it was.
  m_handle.reset(handle);
  return sOk;
}

result_t ModuleHandle::GetSymbolAddress(const char* name, FARPROC& address) const {
  FARPROC found = ::GetProcAddress(m_handle.get(), name);
  if (!found) return LastErrorResult();
  address = found;
  return sOk;
}

void DirectServiceFactory::Load(const string16_t& module) {
  result_t result = m_module.Open(filesystem::PathMakePlatformLibraryName(module).c_str());
  if (result < 0)
    ThrowFailedResult(kFile, 18,
                      L"m_module.Open(ruk::filesystem::PathMakePlatformLibraryName<string16_t>"
                      L"(module).c_str())",
                      result);
  result = m_module.GetSymbol(RUK_GET_OBJECT_FACTORY_FUNC_NAME, m_getObjectFactory);
  if (result < 0)
    ThrowFailedResult(kFile, 20,
                      L"m_module.GetSymbol(RUK_GET_OBJECT_FACTORY_FUNC_NAME, m_getObjectFactory)",
                      result);
  // This export is required as well: a module without it is refused even though its object factory
  // was found.
  result = m_module.GetSymbol(RUK_CAN_UNLOAD_MODULE_FUNC_NAME, m_canUnloadModule);
  if (result < 0)
    ThrowFailedResult(kFile, 21,
                      L"m_module.GetSymbol(RUK_CAN_UNLOAD_MODULE_FUNC_NAME, m_canUnloadModule)",
                      result);
}

void DirectServiceFactory::CreateServiceInstance(IServiceLocator* sl, uint32_t clsid, uint32_t iid,
                                                 void** out) {
  // The pointer is null before Load and after Unload, so creating then throws eNotInitialized
  // instead of calling through null.
  result_t result = m_getObjectFactory
                        ? CreateInstanceDirect(m_getObjectFactory, sl, clsid, iid, out)
                        : eNotInitialized;
  if (result < 0)
    ThrowFailedResult(kFile, 39,
                      L"ruk::CreateInstanceDirect(m_getObjectFactory, sl, clsid, service.Ref())",
                      result);
}

void DirectServiceFactory::Unload() {
  // Both pointers lead into the module's code, so they are cleared before the module is freed.
  m_getObjectFactory = nullptr;
  m_canUnloadModule = nullptr;
  m_module.reset();
}

}  // namespace detail

result_t CreateInstanceDirect(GetObjectFactoryFunc getObjectFactory, IServiceLocator* sl,
                              uint32_t clsid, uint32_t iid, void** out) {
  *out = nullptr;
  IObjectFactory* factory = nullptr;
  result_t result = getObjectFactory(sl, clsid, &factory);
  if (result >= 0 && factory) {
    result = factory->CreateInstance(sl, iid, out);
    // Callers use the object as soon as the result says success.
    if (result >= 0 && !*out) result = eUnexpected;
  } else if (result >= 0) {
    // A module that reports success without a factory has nothing to create with.
    result = eUnexpected;
  }
  // The factory is needed only for the creation itself; this also covers an export that failed yet
  // handed one back.
  if (factory) factory->Release();
  // A failed creation may still have stored an object. Releasing it here keeps the reference from
  // leaking, as callers expect null on failure.
  if (result < 0 && *out) {
    static_cast<IObject*>(*out)->Release();
    *out = nullptr;
  }
  return result;
}

result_t LoadModuleAndCreateInstanceDirect(detail::ModuleHandle& module, const wchar_t* path,
                                           IServiceLocator* sl, uint32_t clsid, uint32_t iid,
                                           void** out) {
  *out = nullptr;
  // Once the holder is filled, the path is ignored and the loaded module serves every later call.
  // A failed load leaves it empty, so the next call tries again.
  if (module.IsEmpty()) {
    result_t result =
        module.Open(filesystem::PathMakePlatformLibraryName(string16_t(path)).c_str());
    if (result < 0) return result;
  }
  GetObjectFactoryFunc getObjectFactory = nullptr;
  // Looked up on each call, since the holder keeps the module but not its exports.
  result_t result = module.GetSymbol(RUK_GET_OBJECT_FACTORY_FUNC_NAME, getObjectFactory);
  if (result < 0) return result;
  return CreateInstanceDirect(getObjectFactory, sl, clsid, iid, out);
}

}  // namespace ruk

// The contract between the component module loader and every product
// component module: a plain DLL exporting "rukGetObjectFactory" and
// "rukCanUnloadModule" by name, C calling convention.
//
// rukGetObjectFactory(locator, class id, out factory) hands out a new
// reference to the factory of a class; the factory's first slot after the
// three of ruk::IObject creates an instance of a requested interface on a
// given locator. rukCanUnloadModule() answers ruk::sOk when no object of the
// module is alive any more (1 otherwise); the connector resolves it but never
// calls it. Declarations only: any thread may call a module's exports.
#pragma once

#include <cstdint>

#include "ruk/interfaces.h"
#include "ruk/objptr.h"

#define RUK_GET_OBJECT_FACTORY_FUNC_NAME "rukGetObjectFactory"
#define RUK_CAN_UNLOAD_MODULE_FUNC_NAME "rukCanUnloadModule"

namespace ruk {

// A class factory handed out by a component module.
class IObjectFactory : public IObject {
 public:
  // slot 3: creates an instance on the locator and returns the interface iid of it.
  virtual result_t CreateInstance(IServiceLocator* locator, uint32_t iid, void** out) = 0;
};

using GetObjectFactoryFunc = result_t (*)(IServiceLocator* locator, uint32_t clsid,
                                          IObjectFactory** factory);
using CanUnloadModuleFunc = result_t (*)();

}  // namespace ruk

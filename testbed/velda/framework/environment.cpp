/*
 * Keeps one unowned pointer to the registry object handed in last, under the state lock. The
 * setter accepts only what RegistryObject::From recognises, and a refused or forced call leaves
 * the earlier pointer in place. The getter checks the object again on every call, because nothing
 * here hears of its closing.
 */
#include "testbed/velda/framework/environment.h"

#include "sdk/velda/ids.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/functions.h"
#include "testbed/velda/framework/registry_object.h"

namespace velda::testbed {
namespace {

// May outlive its object, so read it through EnvironmentObject.
velda::IObject* g_environment = nullptr;

result_t SetEnvironment(velda::IObject* environment, uint32_t reserved) {
  return Guarded([&] {
    result_t forced;
    if (EnterCall(FunctionOp(kPluginSystem, kFnSetEnvironment), environment, {reserved}, "", &forced))
      return forced;
    if (!RegistryObject::From(environment)) return kErrInvalidArgument;
    StateGuard guard(StateLock());
    g_environment = environment;
    return kOk;
  });
}

void ResetEnvironment() { g_environment = nullptr; }

FunctionRegistrar registrar(kPluginSystem, kFnSetEnvironment, &SetEnvironment);
StateHooks hooks(&ResetEnvironment, nullptr);

}  // namespace

velda::IObject* EnvironmentObject() {
  StateGuard guard(StateLock());
  // The owner may have closed it since.
  return ObjectBase::FromObject(g_environment) ? g_environment : nullptr;
}

}  // namespace velda::testbed

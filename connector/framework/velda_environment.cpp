/*
 * Builds the environment registry object under g_root step by step, stopping at the first failure,
 * then passes it to the framework through g_vdSetEnvironment. Cleanup of a half-built object is
 * left to InitEnvironment.
 */
#include "connector/framework/velda_environment.h"

#include "common/framework_objects.h"
#include "common/records/framework_binding.h"
#include "connector/framework/velda_imports.h"
#include "sdk/velda/ids.h"

namespace {

constexpr char kProductKey[] = "HKEY_LOCAL_MACHINE\\Software\\OstrovanLab\\protected\\TRV10";
constexpr char kEnvironmentSubkey[] = "environment";

// A failure after the first call leaves the unfinished object in *environment, which the caller
// must close.
velda::result_t CreateEnvironmentObject(velda::IObject** environment) {
  velda::result_t r = CreateChildObject(g_root, environment, velda::kIidRegistry, velda::kKindRegistry);
  if (velda::Failed(r)) return r;
  velda::ISystem* object = velda::System(*environment);
  r = object->PropertySetStr(nullptr, velda::kPropRegistryRootPath, kProductKey, 0, velda::kCodePageNarrow);
  if (velda::Succeeded(r)) r = object->PropertySetBool(velda::kPropRegistryReadOnly, 1);
  // Writes the root path property a second time, now with the subkey; the size passed is 12,
  // eleven letters plus the terminating null.
  if (velda::Succeeded(r))
    r = object->PropertySetStr(nullptr, velda::kPropRegistryRootPath, kEnvironmentSubkey, sizeof kEnvironmentSubkey,
                               velda::kCodePageNarrow);
  if (velda::Succeeded(r)) r = object->ObjectCreateDone();
  return r;
}

}  // namespace

velda::result_t InitEnvironment(velda::IObject** environment) {
  constexpr char kDone[] = "CON\tCVeldaLoader::InitEnvironment. done (%terr)";
  // Start-up resolves the import table before it gets here; without a root or
  // the hand-over function there is nothing to call, and nothing is created.
  if (!g_root || !g_vdSetEnvironment) {
    Trace(g_root, 400, kDone, velda::kErrNotInitialized);
    // This exit leaves *environment as the caller had it.
    return velda::kErrNotInitialized;
  }
  *environment = nullptr;
  // Nulled beforehand, so the failure branch can tell a half-built object from none.
  velda::result_t r = CreateEnvironmentObject(environment);
  if (velda::Succeeded(r)) {
    r = g_vdSetEnvironment(*environment, 0);
  } else {
    if (*environment) velda::System(*environment)->ObjectClose();
    *environment = nullptr;
    Trace(g_root, 300, "CON\tCVeldaLoader::InitEnvironment. error creating environment registry key (%terr)", r);
  }
  // After a failed creation this follows the error line with the same result.
  Trace(g_root, 400, kDone, r);
  return r;
}

// CVeldaLoader: loads the framework's remote library vdremote.dll from the
// connector's own folder, takes its 32-entry API table from VDGetAPI,
// initialises the framework and obtains its root, which becomes `g_root`;
// loads plug-ins through the root. A loader constructed with a root that
// already exists attaches to it, copying the API table the root publishes in
// its "cpnVELDA_REMOTE_API" property.
//
// The loader is the one writer of `g_root` in the connector: InitApi sets
// it, Unload clears it again together with every framework function resolved
// through it, since a de-initialised root is a dead pointer.
//
// Threading: used by the thread that starts integration, under the product
// link's lock. `g_root` is written before the threads that read it exist and
// cleared after they are gone.
#pragma once

#include <windows.h>

#include <cstddef>

#include "sdk/velda/api.h"

class CVeldaLoader {
 public:
  explicit CVeldaLoader(velda::IRoot* root);
  ~CVeldaLoader();
  CVeldaLoader(const CVeldaLoader&) = delete;
  CVeldaLoader& operator=(const CVeldaLoader&) = delete;

  // Loads vdremote.dll beside `ownModule` (by name, from the safe default
  // folders only, when that fails), then InitApi. Returns the last result.
  velda::result_t Load(HMODULE ownModule, uint32_t flags, uint32_t parameter);
  // Takes the API table, initialises the framework (flags 0 count as 1) and
  // gets its root; sets `g_root` on success. Returns the last result.
  velda::result_t InitApi(uint32_t flags, uint32_t parameter);
  // Loads a plug-in by file name through the root; a failed load's result
  // is returned without calling the root.
  velda::result_t LoadPlugin(const char* name);
  // When a module is held: calls API entry 1, forgets the module (the
  // library stays mapped) and the root, clears `g_root` when it is this
  // loader's root, and forgets the lazily resolved functions and the import
  // table's variables. A plug-in load afterwards fails as before a load.
  void Unload();

  // Fields in this order: VDGetAPI is handed the loader's address and fills
  // the table at its start.
  velda::Api m_api;
  HMODULE m_hModule;
  velda::IRoot* m_pRoot;
  velda::result_t m_result;
};

static_assert(offsetof(CVeldaLoader, m_api) == 0, "VDGetAPI fills the table at the loader's address");

// The name of the framework's remote library.
constexpr char kVeldaRemoteLibrary[] = "vdremote.dll";

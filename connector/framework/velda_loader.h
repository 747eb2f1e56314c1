// CVeldaLoader: loads the framework's remote library vdremote.dll from the
// connector's own folder, takes its 32-entry API table from VDGetAPI,
// initialises the framework and obtains its root, which becomes `g_root`;
// loads plug-ins through the root. A loader constructed with a root that
// already exists attaches to it, copying the API table the root publishes in
// its "cpnVELDA_REMOTE_API" property.
//
// Threading: used by the thread that starts integration, under the product
// link's lock. `g_root` is written once and read by every thread afterwards.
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
  // Calls API entry 1 when a module is held and forgets the module (the
  // library stays mapped).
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

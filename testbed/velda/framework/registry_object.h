// Registry objects of the simulated framework (interface 13, any kind): they
// stand on a real Win32 registry key. The root-path property 0x20901005 names
// the key ("HKEY_LOCAL_MACHINE\...", "HKLM\...", "HKEY_CURRENT_USER\...",
// "HKCU\..."); set again with a text that names no hive it names a subkey of
// the path held. The flag 0x20601000 = 1 makes the object read-only. The key
// is opened when a caller needs it, below this module's fixed roots, so an
// object whose key does not exist yet can still be created.
//
// Threading: any thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "common/owner.h"
#include "sdk/velda/registry.h"
#include "testbed/velda/framework/object_base.h"

namespace velda::testbed {

class RegistryObject final : public Object<velda::IRegistry> {
 public:
  using Object::Object;

  static RegistryObject* From(const velda::IObject* object);

  std::wstring Path() const { return GetStringProperty(kPathProperty); }
  bool ReadOnly() const;
  // Opens the object's key (creating it when asked and the object is not
  // read-only). The caller closes the handle.
  result_t OpenKey(bool create, HKEY* out) const;

  // Keys opened through slot 0 are real keys below the object's key, held
  // until slot 3 or the object's close; recorded as "registry.0" and "registry.3".
  result_t RegistryOpenKey(uint32_t* outKey, uint32_t parent, const char* name, uint32_t create) override;
  result_t RegistryReserved1() override;
  result_t RegistryReserved2() override;
  result_t RegistryCloseKey(uint32_t key) override;
  result_t RegistryReserved4() override;
  result_t RegistryReserved5() override;
  // Values of the real key, recorded as "registry.6" (text: the name) and
  // "registry.7" (args: key, index); a value of another registry type gives
  // kErrTypeMismatch, a missing one kErrNotFound.
  result_t RegistryGetValue(uint32_t key, const char* name, uint32_t type, void* buffer, uint32_t* size) override;
  result_t RegistryGetValueByIndex(uint32_t key, uint32_t index, uint32_t type, void* buffer, uint32_t* size) override;
  result_t RegistrySetValue(uint32_t key, const char* name, uint32_t type, const void* buffer, uint32_t size) override;

 protected:
  result_t OnPropertySet(uint32_t propId, std::string& bytes) override;
  result_t OnCreateDone() override;
  void OnClose() override;

 private:
  // The key a value slot names (0: the object's own, opened for the call).
  result_t KeyFor(uint32_t key, HKEY* out, qvr::UniqueKey& own) const;
  static result_t CopyValue(DWORD regType, const std::string& bytes, uint32_t type, void* buffer, uint32_t* size);
  static constexpr uint32_t kPathProperty = 0x20901005u;
  std::map<uint32_t, qvr::UniqueKey> keys_;  // keys opened through slot 0, by handle
  uint32_t nextKey_ = 1;
};

// Splits a path into its hive (under the fixed roots) and the rest; false
// when it names no hive.
bool SplitRegistryPath(const std::wstring& path, HKEY* hive, std::wstring* subkey);

}  // namespace velda::testbed

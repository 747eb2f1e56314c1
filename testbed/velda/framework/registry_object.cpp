/*
 * Implements an object whose path property names a registry key and whose slots open subkeys and
 * read or write values. SplitRegistryPath turns the path into a hive and a subkey, and OpenKey
 * opens that key anew for each use. Keys opened through RegistryOpenKey stay in keys_ under a
 * number that callers pass back; 0 means the object's own key, and KeyFor resolves both. Both
 * value readers end in CopyValue, which checks the type and fills the caller's buffer. The state
 * lock guards keys_.
 */
#include "testbed/velda/framework/registry_object.h"

#include <cstring>
#include <cwctype>
#include <utility>

#include "common/fixed_roots.h"
#include "sdk/velda/ids.h"
#include "testbed/velda/framework/calls.h"

namespace velda::testbed {
namespace {

ObjectBase* CreateRegistryObject(ObjectBase* parent, uint32_t interfaceId, uint32_t kindId, uint32_t) {
  return new RegistryObject(parent, interfaceId, kindId);
}

// Makes the factory known for the registry interface with kinds of every id.
ObjectFactoryRegistrar registrar(kIidRegistry, kAnyKind, &CreateRegistryObject);

bool StartsWithHive(const std::wstring& path, const wchar_t* hive, std::wstring* rest) {
  size_t n = std::wcslen(hive);
  if (path.size() < n || _wcsnicmp(path.c_str(), hive, n) != 0) return false;
  // The name must end at a backslash or at the end of the path. With hive "HKLM", "HKLM\Software"
  // leaves "Software", "HKLM" alone leaves an empty rest, and "HKLMX" is refused.
  if (path.size() > n && path[n] != L'\\') return false;
  *rest = path.size() > n ? path.substr(n + 1) : std::wstring();
  return true;
}

std::string ToBytes(const std::wstring& text) {
  // The terminating NUL is part of the bytes: "ab" gives (2 + 1) * 2 = 6.
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

// The own slots nobody calls yet: recorded as "registry.N".
result_t UnnamedSlot(const velda::IObject* self, int slot) {
  result_t forced;
  if (EnterCall("registry." + std::to_string(slot), self, {}, "", &forced)) return forced;
  return kErrNotImplemented;
}

}  // namespace

// Accepts the long and short names of two hives, in upper or lower case. On false, neither output
// has been written.
bool SplitRegistryPath(const std::wstring& path, HKEY* hive, std::wstring* subkey) {
  if (StartsWithHive(path, L"HKEY_LOCAL_MACHINE", subkey) || StartsWithHive(path, L"HKLM", subkey)) {
    *hive = qvr::MachineRoot();
    return true;
  }
  if (StartsWithHive(path, L"HKEY_CURRENT_USER", subkey) || StartsWithHive(path, L"HKCU", subkey)) {
    *hive = HKEY_CURRENT_USER;
    return true;
  }
  return false;
}

RegistryObject* RegistryObject::From(const velda::IObject* object) {
  // An object of another class gives null through the dynamic_cast, so callers can pass in
  // whatever object they were handed.
  ObjectBase* base = ObjectBase::FromObject(object);
  return base ? dynamic_cast<RegistryObject*>(base) : nullptr;
}

bool RegistryObject::ReadOnly() const {
  std::string bytes;
  // Starts at zero so that an unset property means writable and a value shorter than 4 bytes fills
  // just the low bytes: a single byte 01 gives 1. The property is read on each call, so a change
  // takes effect at the next operation.
  uint32_t flag = 0;
  if (GetProperty(kPropRegistryReadOnly, &bytes)) std::memcpy(&flag, bytes.data(), std::min<size_t>(4, bytes.size()));
  return flag != 0;
}

result_t RegistryObject::OnPropertySet(uint32_t propId, std::string& bytes) {
  // Once a path is held, a value that does not start with a hive is taken as relative to it: with
  // "HKLM\Software\A" held, "\B" becomes "HKLM\Software\A\B". A value with a hive replaces the
  // path. The first value is kept as given and judged in OnCreateDone.
  if (propId != kPathProperty) return kOk;
  std::wstring value = Widen(bytes.data(), static_cast<uint32_t>(bytes.size()), kCodePageUtf16);
  std::wstring held = Path();
  HKEY hive;
  std::wstring rest;
  if (!held.empty() && !SplitRegistryPath(value, &hive, &rest)) {
    while (!value.empty() && value.front() == L'\\') value.erase(0, 1);
    bytes = ToBytes(held + L"\\" + value);
  }
  return kOk;
}

result_t RegistryObject::OnCreateDone() {
  HKEY hive;
  std::wstring subkey;
  // Checks the form of the path alone; the key need not exist yet.
  return SplitRegistryPath(Path(), &hive, &subkey) ? kOk : kErrInvalidArgument;
}

// On success the caller owns the returned handle and must close it.
result_t RegistryObject::OpenKey(bool create, HKEY* out) const {
  HKEY hive;
  std::wstring subkey;
  if (!out || !SplitRegistryPath(Path(), &hive, &subkey)) return kErrInvalidArgument;
  bool readOnly = ReadOnly();
  // Refused before the registry is touched, so a read-only object leaves no new key.
  if (create && readOnly) return kErrAccessDenied;
  REGSAM access = readOnly ? KEY_READ : KEY_READ | KEY_WRITE;
  HKEY key = nullptr;
  LONG status = create ? ::RegCreateKeyExW(hive, subkey.c_str(), 0, nullptr, 0, access, nullptr, &key, nullptr)
                       : ::RegOpenKeyExW(hive, subkey.c_str(), 0, access, &key);
  if (status == ERROR_FILE_NOT_FOUND) return kErrNotFound;
  if (status == ERROR_ACCESS_DENIED) return kErrAccessDenied;
  if (status != ERROR_SUCCESS) return kErrUnexpected;
  *out = key;
  return kOk;
}

result_t RegistryObject::RegistryReserved1() { return UnnamedSlot(Self(), 1); }
result_t RegistryObject::RegistryReserved2() { return UnnamedSlot(Self(), 2); }
result_t RegistryObject::RegistryOpenKey(uint32_t* outKey, uint32_t parent, const char* name, uint32_t create) {
  result_t forced;
  // A planned result is returned ahead of the argument checks, so it applies even to a call with
  // null pointers. The other slots keep the same order.
  if (EnterCall("registry.0", Self(), {parent, create}, name ? name : "", &forced)) return forced;
  if (!outKey || !name) return kErrInvalidArgument;
  HKEY base = nullptr;
  qvr::UniqueKey ownBase;
  {
    StateGuard guard(StateLock());
    if (parent != 0) {
      auto it = keys_.find(parent);
      if (it == keys_.end()) return kErrInvalidArgument;
      // Borrowed from keys_, which goes on owning it; ownBase stays empty in this case.
      base = it->second.get();
    }
  }
  if (!base) {
    result_t r = OpenKey(create != 0, ownBase.addressof());
    if (Failed(r)) return r;
    base = ownBase.get();
  }
  std::wstring subkey = Widen(name, 0, kCodePageNarrow);
  REGSAM access = ReadOnly() ? KEY_READ : KEY_READ | KEY_WRITE;
  qvr::UniqueKey key;
  // On a read-only object, create with a parent number just opens an existing subkey. With parent
  // 0 the call does not get this far, since OpenKey has already refused it.
  LONG status = (create && !ReadOnly())
                    ? ::RegCreateKeyExW(base, subkey.c_str(), 0, nullptr, 0, access, nullptr, key.addressof(), nullptr)
                    : ::RegOpenKeyExW(base, subkey.c_str(), 0, access, key.addressof());
  // The subkey's handle does not depend on its parent's, so the object's own key can be closed
  // now.
  ownBase.reset();
  if (status == ERROR_FILE_NOT_FOUND) return kErrNotFound;
  if (status == ERROR_ACCESS_DENIED) return kErrAccessDenied;
  if (status != ERROR_SUCCESS) return kErrUnexpected;
  StateGuard guard(StateLock());
  // Callers get this number instead of the HKEY. Closing a key does not step the counter back, so
  // an old number is not handed out again at once.
  uint32_t handle = nextKey_++;
  keys_[handle] = std::move(key);
  *outKey = handle;
  return kOk;
}

result_t RegistryObject::RegistryCloseKey(uint32_t key) {
  result_t forced;
  if (EnterCall("registry.3", Self(), {key}, "", &forced)) return forced;
  StateGuard guard(StateLock());
  auto it = keys_.find(key);
  if (it == keys_.end()) return kErrInvalidArgument;
  // Erasing the entry destroys its UniqueKey, which closes the registry handle.
  keys_.erase(it);
  return kOk;
}

void RegistryObject::OnClose() {
  StateGuard guard(StateLock());
  // Releases the keys that callers left open; their numbers give kErrInvalidArgument afterwards.
  keys_.clear();
}
result_t RegistryObject::RegistryReserved4() { return UnnamedSlot(Self(), 4); }
result_t RegistryObject::RegistryReserved5() { return UnnamedSlot(Self(), 5); }
// For key 0 the handle belongs to own, which the caller must keep alive for as long as it uses
// *out. For other numbers own is untouched and the handle stays with keys_.
result_t RegistryObject::KeyFor(uint32_t key, HKEY* out, qvr::UniqueKey& own) const {
  if (key == 0) {
    result_t r = OpenKey(false, own.addressof());
    if (Failed(r)) return r;
    *out = own.get();
    return kOk;
  }
  StateGuard guard(StateLock());
  auto it = keys_.find(key);
  if (it == keys_.end()) return kErrInvalidArgument;
  *out = it->second.get();
  return kOk;
}

result_t RegistryObject::CopyValue(DWORD regType, const std::string& bytes, uint32_t type, void* buffer,
                                   uint32_t* size) {
  // The type is checked before the buffer, so asking for the size of a value of another type gives
  // kErrTypeMismatch, not a size.
  bool matches = false;
  switch (type) {
    case 56:
      matches = regType == REG_SZ || regType == REG_EXPAND_SZ;
      break;
    case 4:
      matches = regType == REG_DWORD && bytes.size() == 4;
      break;
    case 5:
      matches = regType == REG_QWORD && bytes.size() == 8;
      break;
    case 48:
      matches = regType == REG_BINARY;
      break;
    default:
      return kErrNotImplemented;
  }
  if (!matches) return kErrTypeMismatch;
  if (!size) return kErrInvalidArgument;
  const uint32_t count = static_cast<uint32_t>(bytes.size());
  if (!buffer) {
    *size = count;
    return kOk;
  }
  // The size needed is reported along with the error: an 8-byte value and a buffer of 4 give *size
  // = 8, and the caller can try again with that.
  if (*size < count) {
    *size = count;
    return kErrBufferTooSmall;
  }
  std::memcpy(buffer, bytes.data(), count);
  *size = count;
  return kOk;
}

result_t RegistryObject::RegistryGetValue(uint32_t key, const char* name, uint32_t type, void* buffer, uint32_t* size) {
  result_t forced;
  if (EnterCall("registry.6", Self(), {key, type}, name ? name : "", &forced)) return forced;
  if (!name) return kErrInvalidArgument;
  qvr::UniqueKey own;
  HKEY handle = nullptr;
  result_t r = KeyFor(key, &handle, own);
  if (Failed(r)) return r;
  const std::wstring wide = Widen(name, 0, kCodePageNarrow);
  DWORD regType = 0, bytes = 0;
  LONG status = ::RegQueryValueExW(handle, wide.c_str(), nullptr, &regType, nullptr, &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return kErrNotFound;
  if (status != ERROR_SUCCESS) return kErrUnexpected;
  // With a value of 0 bytes, &data[0] is still a valid address, that of the string's terminator.
  std::string data(bytes, '\0');
  status = ::RegQueryValueExW(handle, wide.c_str(), nullptr, &regType, reinterpret_cast<BYTE*>(&data[0]), &bytes);
  if (status != ERROR_SUCCESS) return kErrUnexpected;
  // The second query may report fewer bytes than the first, so the string is cut to what was read.
  data.resize(bytes);
  return CopyValue(regType, data, type, buffer, size);
}

result_t RegistryObject::RegistryGetValueByIndex(uint32_t key, uint32_t index, uint32_t type, void* buffer,
                                                 uint32_t* size) {
  result_t forced;
  if (EnterCall("registry.7", Self(), {key, index, type}, "", &forced)) return forced;
  qvr::UniqueKey own;
  HKEY handle = nullptr;
  result_t r = KeyFor(key, &handle, own);
  if (Failed(r)) return r;
  // Holds a name of up to 255 characters and its NUL; a longer one ends in kErrUnexpected.
  wchar_t name[256];
  DWORD nameLength = 256, regType = 0, bytes = 0;
  LONG status = ::RegEnumValueW(handle, index, name, &nameLength, nullptr, &regType, nullptr, &bytes);
  // An index past the last value gives kErrNotFound, so a caller can count up from 0 until it
  // appears.
  if (status == ERROR_NO_MORE_ITEMS) return kErrNotFound;
  if (status != ERROR_SUCCESS) return kErrUnexpected;
  std::string data(bytes, '\0');
  // The first call replaced the capacity with the length of the name, so it must be set again.
  nameLength = 256;
  status =
      ::RegEnumValueW(handle, index, name, &nameLength, nullptr, &regType, reinterpret_cast<BYTE*>(&data[0]), &bytes);
  if (status != ERROR_SUCCESS) return kErrUnexpected;
  data.resize(bytes);
  return CopyValue(regType, data, type, buffer, size);
}

result_t RegistryObject::RegistrySetValue(uint32_t key, const char* name, uint32_t type, const void* buffer,
                                          uint32_t size) {
  result_t forced;
  if (EnterCall("registry.8", Self(), {key, type, size}, name ? name : "", &forced)) return forced;
  // A null buffer is accepted with size 0, which stores an empty value.
  if (!name || (!buffer && size != 0)) return kErrInvalidArgument;
  if (ReadOnly()) return kErrAccessDenied;
  qvr::UniqueKey own;
  HKEY handle = nullptr;
  result_t r = KeyFor(key, &handle, own);
  if (Failed(r)) return r;
  // The stored kind follows from the size alone; type is recorded with the call but does not take
  // part. 4 bytes become REG_DWORD, 8 REG_QWORD, and 5 REG_BINARY.
  const DWORD regType = size == 4 ? REG_DWORD : size == 8 ? REG_QWORD : REG_BINARY;
  const std::wstring wide = Widen(name, 0, kCodePageNarrow);
  LONG status = ::RegSetValueExW(handle, wide.c_str(), 0, regType, static_cast<const BYTE*>(buffer), size);
  if (status == ERROR_ACCESS_DENIED) return kErrAccessDenied;
  return status == ERROR_SUCCESS ? kOk : kErrUnexpected;
}

}  // namespace velda::testbed

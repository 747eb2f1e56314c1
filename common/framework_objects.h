// Holders of framework objects and handles: AutoObject (any framework object,
// with the creation of IO and registry objects), AutoStringObject (a string
// object, optionally bound to a record string that gets the object's text
// back when the holder ends), RegistryKeyHolder (a key of a registry
// object) and RukEventSubscription (a ruk event source and its cookie). Each
// closes what it holds in its destructor; Win32 handles are held by the
// owners of common/owner.h.
//
// Every framework call goes through the object-system interface of the
// objects involved and through `g_root`. A holder belongs to one thread at a
// time.
//
//   AutoStringObject name(L"C:\\file.dat");
//   AutoObject io;
//   if (velda::Succeeded(io.CreateIO(parent, name.get(), 1, 3, 3))) ...
#pragma once

#include <windows.h>

#include <cstdint>

#include "ruk/interfaces.h"
#include "ruk/objptr.h"
#include "sdk/velda/object.h"
#include "sdk/velda/registry.h"
#include "sdk/velda/string_object.h"

class cRecString;

// A registry key handle meaning "no key" (as 0 does).
constexpr uint32_t kNoRegistryKey = 0xFFFFFFFFu;

// Properties the creation helpers set.
constexpr uint32_t pgOBJECT_NAME = 0x20900041u;
constexpr uint32_t pgOBJECT_OPEN_MODE = 0x2040004Au;
constexpr uint32_t pgOBJECT_ACCESS_MODE = 0x2040004Eu;

// The object system's two creation calls (two steps, or one with the
// object ready at once). A success that hands back no object is the failure
// kErrNotCreated: nothing may be configured through a null object. *out is
// null unless an object came back.
velda::result_t CreateChildObject(velda::IObject* parent, velda::IObject** out, uint32_t interfaceId,
                                  uint32_t kindId, uint32_t subtype = 0);
velda::result_t CreateChildObjectQuick(velda::IObject* parent, velda::IObject** out, uint32_t interfaceId,
                                       uint32_t kindId, uint32_t subtype = 0);

velda::result_t SetObjectOpenMode(velda::IObject* object, uint32_t value);
velda::result_t SetObjectAccessMode(velda::IObject* object, uint32_t value);

class AutoObject {
 public:
  AutoObject() = default;
  // Holds an object; an owned one is closed with the holder.
  explicit AutoObject(velda::IObject* object, bool owned = true) : m_pObject(object), m_bOwned(owned ? 1 : 0) {}
  ~AutoObject() { Close(); }
  AutoObject(const AutoObject&) = delete;
  AutoObject& operator=(const AutoObject&) = delete;

  // An IO object (interface 10) of the kind under the parent, named by the
  // string object's whole text, with its open and access modes, creation
  // finished. A failure leaves the created object in the holder.
  velda::result_t CreateIO(velda::IObject* parent, velda::IString* name, uint32_t accessMode, uint32_t openMode,
                           uint32_t kindId);
  // A registry object (interface 13) of the kind on a narrow root path; for
  // kind 6 also the flags 0x30602002 and 0x30602003. A failure closes it.
  velda::result_t CreateRegistry(velda::IObject* parent, const char* rootPath, uint32_t kindId, uint32_t value20601000,
                                 uint32_t value30602003, uint32_t value30602002);
  // Finishes the held object's creation; 0x800000C7 when none is held.
  velda::result_t CreateDone();
  // Closes an owned object; the pointer is forgotten in every case.
  void Close();
  // Closes what is held and takes ownership of the object.
  void Reset(velda::IObject* object) {
    Close();
    m_pObject = object;
    m_bOwned = 1;
  }

  velda::IObject* get() const { return m_pObject; }
  velda::result_t result() const { return m_error; }
  // Hands the object over to another owner: this holder will not close it.
  velda::IObject* Detach() {
    velda::IObject* object = m_pObject;
    m_pObject = nullptr;
    return object;
  }

 private:
  velda::IObject* m_pObject = nullptr;
  uint8_t m_bOwned = 1;
  velda::result_t m_error = 0;
};

class AutoStringObject {
 public:
  // An owned string object holding the text (created by the root in one step).
  explicit AutoStringObject(const wchar_t* text);
  // A copy of the string's whole text, in an object created under the parent
  // (the root when none) when asked to create; unbound.
  AutoStringObject(const cRecString& source, bool create, velda::IObject* parent = nullptr);
  // Bound to a record string: the object (created under the parent, or the
  // root, when asked to) starts with the string's text, and the string gets
  // the object's text back when the holder ends.
  explicit AutoStringObject(cRecString* bound, bool create = true, velda::IObject* parent = nullptr);
  ~AutoStringObject();
  AutoStringObject(const AutoStringObject&) = delete;
  AutoStringObject& operator=(const AutoStringObject&) = delete;

  // Creates the object under the parent (the root when none); 0x800000D1 when
  // one is held already. A bound string's text is copied in; when that copy
  // fails, no object is held (so the string is not given an empty text back).
  velda::result_t Create(velda::IObject* parent = nullptr);
  // Closes the object; a bound string gets the object's text first. Returns
  // the result of that copy (0 when no string is bound or no object held).
  velda::result_t Close();

  velda::IString* get() const { return m_pObject; }

 private:
  velda::IString* m_pObject = nullptr;
  uint8_t m_bOwned = 1;
  cRecString* m_pBound = nullptr;
};

class RegistryKeyHolder {
 public:
  RegistryKeyHolder() = default;
  ~RegistryKeyHolder() { Close(); }
  RegistryKeyHolder(const RegistryKeyHolder&) = delete;
  RegistryKeyHolder& operator=(const RegistryKeyHolder&) = delete;

  // Opens (or creates) the key below the parent key of the registry object,
  // closing a key held before; 0x80000046 without a registry object.
  velda::result_t Open(velda::IRegistry* registry, uint32_t parentKey, const char* name, bool create);
  void Close();
  // Holds the registry object's own key (nothing to close).
  void HoldRootKey(velda::IRegistry* registry) {
    Close();
    m_pRegistry = registry;
    m_hKey = registry ? 0 : kNoRegistryKey;
  }

  // Value types of ReadValue.
  static constexpr uint32_t kTypeText = 56;    // out: a cRecString, UTF-16
  static constexpr uint32_t kTypeQword = 5;    // out: 8 bytes
  static constexpr uint32_t kTypeDword = 4;    // out: 4 bytes
  static constexpr uint32_t kTypeBinary = 48;  // out: *size bytes; *size becomes the count read
  // Reads a value of the held key, by index (anything but all bits set) or
  // else by name: 0x800000C2 without a registry object or key, 0x80000046
  // for a null out (or a binary read without a size), 0x80000043 for
  // another type. A failed binary read sets *size to 0 unless the buffer was
  // only too small.
  velda::result_t ReadValue(uint32_t index, const char* name, uint32_t type, void* out, uint32_t* size);

  velda::IRegistry* registry() const { return m_pRegistry; }
  uint32_t key() const { return m_hKey; }

 private:
  velda::IRegistry* m_pRegistry = nullptr;
  uint32_t m_hKey = kNoRegistryKey;
};

// A product event source as the subscriptions see it.
struct IRukEventSource : ruk::IObject {
  // slot 3: subscribes the receiver; its events arrive until it is unsubscribed.
  virtual ruk::result_t Subscribe(ruk::IObject* receiver) = 0;
  // slot 4: ends the subscription the cookie names.
  virtual ruk::result_t Unsubscribe(uint32_t cookie) = 0;

 protected:
  ~IRukEventSource() = default;
};

struct RukEventSubscription {
  RukEventSubscription() = default;
  ~RukEventSubscription();
  RukEventSubscription(const RukEventSubscription&) = delete;
  RukEventSubscription& operator=(const RukEventSubscription&) = delete;

  // 0 when no source or no cookie is held; else the source's unsubscribe
  // result, after which the cookie and the source are gone.
  ruk::result_t Unsubscribe();

  ruk::objptr_t<IRukEventSource> source;
  uint32_t cookie = 0;
};

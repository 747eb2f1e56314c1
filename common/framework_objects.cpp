/*
 * Creates, configures and closes framework objects through the object-system interface. AutoObject
 * and AutoStringObject build on two shared creation helpers, and a string holder with no given
 * parent falls back to the root. An object made in two steps takes its properties before
 * ObjectCreateDone, while a string object is made in one step. RegistryKeyHolder keeps a key
 * together with the registry object that reads and closes it, and RukEventSubscription pairs an
 * event source with its cookie. Closing clears the held pointer or handle, so a later close,
 * including the destructor's, does nothing.
 */
#include "common/framework_objects.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/records/framework_binding.h"
#include "common/records/rec_string.h"
#include "sdk/velda/ids.h"
#include "sdk/velda/root.h"

namespace {

constexpr velda::result_t kErrNoObject = velda::kErrNoObject;
constexpr velda::result_t kErrAlreadyHeld = velda::kErrAlreadyExists;
constexpr uint32_t kKindRegistry = 6;
constexpr uint32_t kPropRegistryFlag2 = 0x30602002u;
constexpr uint32_t kPropRegistryFlag3 = 0x30602003u;

// Where objects without a parent are created: the root.
velda::IObject* ParentOrRoot(velda::IObject* parent) { return parent ? parent : static_cast<velda::IObject*>(g_root); }

}  // namespace

velda::result_t SetObjectOpenMode(velda::IObject* object, uint32_t value) {
  if (!object) return velda::kErrInvalidArgument;
  return velda::System(object)->PropertySetDword(pgOBJECT_OPEN_MODE, value);
}

velda::result_t SetObjectAccessMode(velda::IObject* object, uint32_t value) {
  if (!object) return velda::kErrInvalidArgument;
  return velda::System(object)->PropertySetDword(pgOBJECT_ACCESS_MODE, value);
}

namespace {

// Reads *out only after the creation call has returned. Both callers null it beforehand, so a
// stale pointer cannot pass for a new object.
velda::result_t Created(velda::result_t r, velda::IObject** out) {
  if (velda::Succeeded(r) && *out == nullptr) return velda::kErrNotCreated;
  return r;
}

}  // namespace

velda::result_t CreateChildObject(velda::IObject* parent, velda::IObject** out, uint32_t interfaceId, uint32_t kindId,
                                  uint32_t subtype) {
  *out = nullptr;
  return Created(velda::System(parent)->ObjectCreate(out, interfaceId, kindId, subtype), out);
}

velda::result_t CreateChildObjectQuick(velda::IObject* parent, velda::IObject** out, uint32_t interfaceId,
                                       uint32_t kindId, uint32_t subtype) {
  *out = nullptr;
  return Created(velda::System(parent)->ObjectCreateQuick(out, interfaceId, kindId, subtype), out);
}

velda::result_t AutoObject::CreateIO(velda::IObject* parent, velda::IString* name, uint32_t accessMode,
                                     uint32_t openMode, uint32_t kindId) {
  if (!parent) return m_error = velda::kErrInvalidArgument;
  velda::IObject* object = nullptr;
  m_error = CreateChildObject(parent, &object, velda::kIidIo, kindId);
  if (velda::Failed(m_error)) return m_error;
  // Held before any property is set, so when a later step fails the destructor still closes the
  // half-configured object.
  m_pObject = object;
  m_bOwned = 1;
  // Each step runs only if the one before succeeded, so m_error keeps the first failure. A null
  // name leaves the object unnamed and the chain goes on.
  if (name) m_error = name->StringCopyToProperty(0, qvr::records::kWholeText, object, pgOBJECT_NAME);
  if (velda::Succeeded(m_error)) m_error = SetObjectOpenMode(object, openMode);
  if (velda::Succeeded(m_error)) m_error = SetObjectAccessMode(object, accessMode);
  if (velda::Succeeded(m_error)) m_error = velda::System(object)->ObjectCreateDone();
  return m_error;
}

velda::result_t AutoObject::CreateRegistry(velda::IObject* parent, const char* rootPath, uint32_t kindId,
                                           uint32_t value20601000, uint32_t value30602003, uint32_t value30602002) {
  if (!parent) return m_error = velda::kErrInvalidArgument;
  velda::IObject* object = nullptr;
  m_error = CreateChildObject(parent, &object, velda::kIidRegistry, kindId);
  if (velda::Failed(m_error)) return m_error;
  m_pObject = object;
  m_bOwned = 1;
  velda::ISystem* system = velda::System(object);
  m_error = system->PropertySetStr(nullptr, velda::kPropRegistryRootPath, rootPath, 0, velda::kCodePageNarrow);
  if (velda::Succeeded(m_error)) m_error = system->PropertySetDword(velda::kPropRegistryReadOnly, value20601000);
  if (velda::Succeeded(m_error) && kindId == kKindRegistry) {
    // The parameters arrive in the opposite order, 30602003 before 30602002. Both are uint32_t, so
    // swapped arguments would compile unnoticed.
    m_error = system->PropertySetBool(kPropRegistryFlag2, value30602002);
    if (velda::Succeeded(m_error)) m_error = system->PropertySetBool(kPropRegistryFlag3, value30602003);
  }
  if (velda::Succeeded(m_error)) m_error = system->ObjectCreateDone();
  if (velda::Failed(m_error)) {
    system->ObjectClose();
    // Cleared so that the destructor does not close the object a second time; m_error still holds
    // the reason for result().
    m_pObject = nullptr;
  }
  return m_error;
}

// With no object held, m_error is left alone, so result() still reports the earlier outcome.
velda::result_t AutoObject::CreateDone() {
  if (!m_pObject) return kErrNoObject;
  return m_error = velda::System(m_pObject)->ObjectCreateDone();
}

void AutoObject::Close() {
  if (m_bOwned && m_pObject) velda::System(m_pObject)->ObjectClose();
  m_pObject = nullptr;
}

// A constructor cannot return the creation result; a failed Create shows only as a null get().
AutoStringObject::AutoStringObject(const wchar_t* text) {
  if (velda::Succeeded(Create(nullptr)) && text)
    m_pObject->StringImport(nullptr, text, 0, velda::kCodePageUtf16, velda::kStringTextFlags);
}

AutoStringObject::AutoStringObject(const cRecString& source, bool create, velda::IObject* parent) {
  if (create && velda::Succeeded(Create(parent))) source.CopyToStringObject(m_pObject, 0, qvr::records::kWholeText);
}

// m_pBound is set before the body runs, so Create already sees the string and copies its text in.
AutoStringObject::AutoStringObject(cRecString* bound, bool create, velda::IObject* parent) : m_pBound(bound) {
  if (create) Create(parent);
}

AutoStringObject::~AutoStringObject() { Close(); }

velda::result_t AutoStringObject::Create(velda::IObject* parent) {
  if (m_pObject) return kErrAlreadyHeld;
  velda::IObject* owner = ParentOrRoot(parent);
  if (!owner) return velda::kErrInvalidArgument;
  velda::IObject* object = nullptr;
  velda::result_t result = CreateChildObjectQuick(owner, &object, velda::kIidString, 0);
  if (velda::Failed(result)) return result;
  auto* string = static_cast<velda::IString*>(object);
  if (m_pBound) result = m_pBound->CopyToStringObject(string, 0, qvr::records::kWholeText);
  if (velda::Failed(result)) {
    velda::System(object)->ObjectClose();
    return result;
  }
  // Stored only after the copy succeeded, because Close writes the text of a held object back into
  // the bound string.
  m_pObject = string;
  m_bOwned = 1;
  return result;
}

// The text must be copied out before ObjectClose, and the object is closed even if that copy
// fails. The binding stays, so a later Create starts again from the string's current text. The
// bound string must outlive the holder, whose destructor also runs this and drops the result; call
// Close directly to see it.
velda::result_t AutoStringObject::Close() {
  velda::result_t result = velda::kOk;
  if (m_pBound && m_pObject) result = m_pBound->AssignFromStringObject(m_pObject, 0, qvr::records::kWholeText);
  if (m_bOwned && m_pObject) velda::System(m_pObject)->ObjectClose();
  m_pObject = nullptr;
  return result;
}

velda::result_t RegistryKeyHolder::Open(velda::IRegistry* registry, uint32_t parentKey, const char* name, bool create) {
  Close();
  if (!registry) return velda::kErrInvalidArgument;
  uint32_t key = kNoRegistryKey;
  velda::result_t result = registry->RegistryOpenKey(&key, parentKey, name, create ? 1 : 0);
  if (velda::Succeeded(result)) {
    // Set only on success; after a failed open the holder is empty, since the previous key was
    // closed first. The registry object itself is not owned and must stay alive until the key is
    // closed.
    m_pRegistry = registry;
    m_hKey = key;
  }
  return result;
}

void RegistryKeyHolder::Close() {
  // Key 0 is the registry object's own key from HoldRootKey, usable for reading but not to be
  // closed here.
  if (m_pRegistry && m_hKey != 0 && m_hKey != kNoRegistryKey) m_pRegistry->RegistryCloseKey(m_hKey);
  m_pRegistry = nullptr;
  m_hKey = kNoRegistryKey;
}

velda::result_t RegistryKeyHolder::ReadValue(uint32_t index, const char* name, uint32_t type, void* out,
                                             uint32_t* size) {
  if (!m_pRegistry || m_hKey == kNoRegistryKey) return velda::kErrNotCreated;
  if (!out) return velda::kErrInvalidArgument;
  // Index 0 already reads by index; only 0xFFFFFFFF switches to the name.
  const bool byIndex = index != kNoRegistryKey;
  auto read = [&](void* buffer, uint32_t* bytes) {
    return byIndex ? m_pRegistry->RegistryGetValueByIndex(m_hKey, index, type, buffer, bytes)
                   : m_pRegistry->RegistryGetValue(m_hKey, name, type, buffer, bytes);
  };
  switch (type) {
    case kTypeText: {
      uint32_t needed = 0;
      velda::result_t result = read(nullptr, &needed);
      if (velda::Failed(result)) return result;
      // The first read, without a buffer, only asks for the size. A needed size of 20 gives 512
      // bytes, and 600 gives 602.
      std::vector<char> buffer(std::max<uint32_t>(512, needed + sizeof(wchar_t)));
      for (;;) {
        uint32_t bytes = static_cast<uint32_t>(buffer.size());
        result = read(buffer.data(), &bytes);
        // Covers a value that grew between the two reads: with 602 bytes held and 700 reported,
        // the buffer becomes 702. Requiring a larger size makes every retry grow the buffer;
        // otherwise the error is returned below.
        if (result == velda::kErrBufferTooSmall && bytes > buffer.size()) {
          buffer.resize(bytes + sizeof(wchar_t));
          continue;
        }
        if (velda::Failed(result)) return result;
        // The text may come without its NUL.
        const uint32_t units = std::min<uint32_t>(bytes, static_cast<uint32_t>(buffer.size())) / sizeof(wchar_t);
        // Whole UTF-16 units only: 11 bytes give 5 units and the odd byte is dropped.
        std::wstring text(reinterpret_cast<const wchar_t*>(buffer.data()), units);
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        static_cast<cRecString*>(out)->assign(text.c_str());
        return result;
      }
    }
    case kTypeQword:
    case kTypeDword: {
      // The size is fixed by the type and the caller's size is ignored, so out must have room for
      // 8 or 4 bytes.
      uint32_t bytes = type == kTypeQword ? 8 : 4;
      return read(out, &bytes);
    }
    case kTypeBinary: {
      if (!size) return velda::kErrInvalidArgument;
      const velda::result_t result = read(out, size);
      // Zeroed so the caller's buffer capacity is not mistaken for a count of bytes read.
      if (velda::Failed(result) && result != velda::kErrBufferTooSmall) *size = 0;
      return result;
    }
    default:
      return velda::kErrNotImplemented;
  }
}

RukEventSubscription::~RukEventSubscription() {
  Unsubscribe();
  // Releases a source that was held without a cookie, which Unsubscribe leaves in place.
  source.reset();
}

ruk::result_t RukEventSubscription::Unsubscribe() {
  if (!source || !cookie) return 0;
  ruk::result_t result = source->Unsubscribe(cookie);
  // Cookie and source are dropped even when the source reports a failure, so the call is not
  // repeated; a second Unsubscribe returns 0.
  cookie = 0;
  source.reset();
  return result;
}

/*
 * Walks a record's descriptor and moves each described field between the record's memory and the
 * values of a Win32 registry key. Storing goes straight from StoreFields to the key. Loading takes
 * two passes: CollectFields reads and checks the stored values into a list of Pending items, then
 * Apply writes them into the record, so a value of the wrong form is found before the first member
 * changes. KindOf decides for both directions how a field is held. RootStore and RootLoad open the
 * registry object's key first and enter the root's operations through a static initialiser.
 */
#include "testbed/velda/framework/record_registry.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/owner.h"
#include "common/records/framework_binding.h"
#include "common/records/rec_string.h"
#include "common/records/ser_descriptor.h"
#include "common/records/ser_vector_ops.h"
#include "common/records/serializable.h"
#include "testbed/velda/framework/registry_object.h"
#include "testbed/velda/framework/root.h"

namespace velda::testbed {
namespace {

// Stands for the record's own type; it is replaced by GetSerId() before a descriptor is looked up.
constexpr uint32_t kOwnSerId = 0xFFFFFFFF;

enum class Kind { kSimple, kRecString, kByteVector, kNested, kBase, kUnsupported };

// The flags are tested before the type, because base, pointer and vector entries carry a type too
// and the later tests could take them for a nested record or a simple field. A simple field of
// size 0 is unsupported.
Kind KindOf(const cSerFieldDesc& field) {
  if (field.flags & kSerFlagBase) return Kind::kBase;
  if (field.flags & kSerFlagPointer) return Kind::kUnsupported;
  if (field.flags & kSerFlagVector) return field.vectorOps != nullptr ? Kind::kByteVector : Kind::kUnsupported;
  if (field.type == kSerTypeRecString) return Kind::kRecString;
  if (field.type > kSerTypeMaxSimple) return Kind::kNested;
  if (field.type == kSerTypeString16) return Kind::kUnsupported;
  return field.size != 0 ? Kind::kSimple : Kind::kUnsupported;
}

// Widens byte by byte without a code page. The cast to unsigned char keeps byte 0xE9 at 0x00E9; a
// signed char would be extended to 0xFFE9. The name must not be null, so callers ask HasName()
// first.
std::wstring WideName(const char* name) {
  std::wstring wide;
  for (const char* p = name; *p; ++p) wide.push_back(static_cast<unsigned char>(*p));
  return wide;
}

// Callers sort out ERROR_SUCCESS beforehand; passed in here it would come back as kErrUnspecified.
result_t Win32Result(LONG error) { return error == ERROR_ACCESS_DENIED ? kErrAccessDenied : kErrUnspecified; }

const cSerDescriptor* DescriptorOf(uint32_t serid) {
  const cSerDescriptor* descriptor = nullptr;
  if (qvr::records::FindDescriptor(serid, &descriptor) < 0) return nullptr;
  return descriptor;
}

// Values reach the key as the walk meets them, so an error part-way leaves the earlier ones
// stored.
result_t StoreFields(const char* base, const cSerDescriptor& descriptor, HKEY key) {
  for (const cSerFieldDesc* field = descriptor.fields; field && !field->IsEnd(); ++field) {
    const char* member = base + field->offset;
    const Kind kind = KindOf(*field);
    if (kind == Kind::kBase) {
      const cSerDescriptor* baseDescriptor = DescriptorOf(field->type);
      if (baseDescriptor == nullptr) return kErrNotFound;
      // A base level gets the same base address and the same key: its offsets count from the start
      // of the whole record, not from this entry's member.
      result_t r = StoreFields(base, *baseDescriptor, key);
      if (Failed(r)) return r;
      continue;
    }
    // This test comes before the one for the kind, so a nameless field of an unsupported kind is
    // passed over, while a named one fails the whole store.
    if (!field->HasName()) continue;
    if (kind == Kind::kUnsupported) return kErrNotImplemented;
    const std::wstring name = WideName(field->name);
    LONG error = ERROR_SUCCESS;
    switch (kind) {
      case Kind::kSimple: {
        // A 4-byte field becomes REG_DWORD, an 8-byte one REG_QWORD, and a 2-byte or 16-byte one
        // REG_BINARY.
        DWORD type = field->size == 4 ? REG_DWORD : field->size == 8 ? REG_QWORD : REG_BINARY;
        error = ::RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(member), field->size);
        break;
      }
      case Kind::kRecString: {
        const std::wstring text = RecStringToStdWString(*reinterpret_cast<const cRecString*>(member));
        // The byte count includes the terminating NUL, as REG_SZ expects: "ab" is written as (2 +
        // 1) * 2 = 6 bytes.
        error = ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        break;
      }
      case Kind::kByteVector: {
        auto* ops = static_cast<const cSerVectorOps*>(field->vectorOps);
        void* vector = const_cast<char*>(member);
        const uint32_t size = ops->size(vector);
        // An empty vector has no element 0 to point at, so kNothing supplies a valid address and
        // the value is written with 0 bytes.
        static const BYTE kNothing = 0;
        const BYTE* data = size != 0 ? static_cast<const BYTE*>(ops->at(vector, 0)) : &kNothing;
        error = ::RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data, size);
        break;
      }
      case Kind::kNested: {
        const cSerDescriptor* nested = DescriptorOf(field->type);
        if (nested == nullptr) return kErrNotFound;
        qvr::UniqueKey subkey;
        error = ::RegCreateKeyExW(key, name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, subkey.addressof(),
                                  nullptr);
        if (error != ERROR_SUCCESS) break;
        // The nested record's offsets count from its own start, so the member's address becomes
        // the new base and the subkey the new key.
        result_t r = StoreFields(member, *nested, subkey.get());
        if (Failed(r)) return r;
        break;
      }
      default:
        return kErrNotImplemented;
    }
    if (error != ERROR_SUCCESS) return Win32Result(error);
  }
  return kOk;
}

// One stored value, read and checked, waiting to be assigned.
struct Pending {
  const cSerFieldDesc* field;
  // Points into the record being loaded, so that record must stay in place until Apply has run.
  char* member;
  Kind kind;
  std::vector<BYTE> data;
};

// Reads one value; false when it is absent.
bool ReadValue(HKEY key, const std::wstring& name, DWORD* type, std::vector<BYTE>* data, result_t* error) {
  // A true result does not mean success: the value exists, but *error may hold a failure, which
  // the caller must check next. The first query asks for the size alone, the second fetches the
  // data.
  DWORD size = 0;
  LONG e = ::RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size);
  if (e == ERROR_FILE_NOT_FOUND) return false;
  if (e != ERROR_SUCCESS) {
    *error = Win32Result(e);
    return true;
  }
  data->resize(size);
  e = ::RegQueryValueExW(key, name.c_str(), nullptr, type, data->empty() ? nullptr : data->data(), &size);
  if (e != ERROR_SUCCESS) *error = Win32Result(e);
  // Keeps the length the second query reported, in case the value shrank between the two calls.
  data->resize(size);
  return true;
}

// Collects every stored field of the record at `base`; counts what it found.
result_t CollectFields(char* base, const cSerDescriptor& descriptor, HKEY key, std::vector<Pending>* pending,
                       int* found) {
  for (const cSerFieldDesc* field = descriptor.fields; field && !field->IsEnd(); ++field) {
    char* member = base + field->offset;
    const Kind kind = KindOf(*field);
    if (kind == Kind::kBase) {
      const cSerDescriptor* baseDescriptor = DescriptorOf(field->type);
      if (baseDescriptor == nullptr) return kErrNotFound;
      result_t r = CollectFields(base, *baseDescriptor, key, pending, found);
      if (Failed(r)) return r;
      continue;
    }
    // Unlike storing, loading passes over a named field of an unsupported kind instead of failing.
    if (!field->HasName() || kind == Kind::kUnsupported) continue;
    const std::wstring name = WideName(field->name);
    if (kind == Kind::kNested) {
      const cSerDescriptor* nested = DescriptorOf(field->type);
      if (nested == nullptr) return kErrNotFound;
      qvr::UniqueKey subkey;
      LONG e = ::RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, subkey.addressof());
      // A missing subkey means that the nested record was not stored; its members keep their
      // values.
      if (e == ERROR_FILE_NOT_FOUND) continue;
      if (e != ERROR_SUCCESS) return Win32Result(e);
      result_t r = CollectFields(member, *nested, subkey.get(), pending, found);
      if (Failed(r)) return r;
      continue;
    }
    DWORD type = REG_NONE;
    Pending item{field, member, kind, {}};
    result_t error = kOk;
    if (!ReadValue(key, name, &type, &item.data, &error)) continue;
    if (Failed(error)) return error;
    switch (kind) {
      case Kind::kSimple: {
        const DWORD expected = field->size == 4 ? REG_DWORD : field->size == 8 ? REG_QWORD : REG_BINARY;
        // A 4-byte field takes REG_DWORD or REG_BINARY, in both cases with exactly 4 bytes. Apply
        // copies field->size bytes without looking again, so the size must be settled here.
        if ((type != expected && type != REG_BINARY) || item.data.size() != field->size) return kErrInvalidType;
        break;
      }
      case Kind::kRecString:
        // The data must be whole UTF-16 units, so 5 bytes are refused. A missing terminator is
        // accepted, since Apply builds the text from the byte count.
        if ((type != REG_SZ && type != REG_EXPAND_SZ) || item.data.size() % sizeof(wchar_t) != 0)
          return kErrInvalidType;
        break;
      case Kind::kByteVector:
        if (type != REG_BINARY) return kErrInvalidType;
        break;
      default:
        return kErrNotImplemented;
    }
    pending->push_back(std::move(item));
    ++*found;
  }
  return kOk;
}

// Relies on the checks in CollectFields and does not repeat them.
result_t Apply(const Pending& item) {
  switch (item.kind) {
    case Kind::kSimple:
      std::memcpy(item.member, item.data.data(), item.field->size);
      return kOk;
    case Kind::kRecString: {
      std::wstring text(reinterpret_cast<const wchar_t*>(item.data.data()), item.data.size() / sizeof(wchar_t));
      text = text.c_str();  // up to the first NUL
      auto* string = reinterpret_cast<cRecString*>(item.member);
      string->assign(text.c_str());
      // The outcome of assign is judged by the resulting length; a string that did not take the
      // whole text counts as out of memory.
      return string->length() == text.size() ? kOk : kErrOutOfMemory;
    }
    case Kind::kByteVector: {
      auto* ops = static_cast<const cSerVectorOps*>(item.field->vectorOps);
      const uint32_t size = static_cast<uint32_t>(item.data.size());
      // The vector gets its final size before the copy; a size of 0 empties it, and at() is then
      // not called.
      result_t r = ops->resize(item.member, size);
      if (Failed(r)) return r;
      if (size != 0) std::memcpy(ops->at(item.member, 0), item.data.data(), size);
      return kOk;
    }
    default:
      return kErrNotImplemented;
  }
}

}  // namespace

// With the serid of a base, the walk starts at that base's descriptor, so fields added by derived
// levels are not stored.
result_t StoreRecordToKey(const cSerializable* record, uint32_t serid, HKEY key) {
  if (record == nullptr || key == nullptr) return kErrInvalidArgument;
  if (serid == kOwnSerId) serid = record->GetSerId();
  if (!record->IsBasedOn(serid)) return kErrInvalidType;
  const cSerDescriptor* descriptor = DescriptorOf(serid);
  if (descriptor == nullptr) return kErrNotFound;
  return StoreFields(reinterpret_cast<const char*>(record), *descriptor, key);
}

result_t LoadRecordFromKey(cSerializable** inOut, HKEY key, uint32_t serid) {
  if (inOut == nullptr || key == nullptr) return kErrInvalidArgument;
  cSerializable* target = *inOut;
  if (target != nullptr) {
    if (serid == kOwnSerId) serid = target->GetSerId();
    if (!target->IsBasedOn(serid)) return kErrInvalidType;
  } else if (serid == kOwnSerId) {
    // Without a record there is no own type to take the serid from.
    return kErrInvalidArgument;
  }
  const cSerDescriptor* descriptor = DescriptorOf(serid);
  if (descriptor == nullptr) return kErrNotFound;

  // Kept apart from target so that a failure destroys a record made here but not one the caller
  // passed in. *inOut is set at the very end.
  cSerializable* created = nullptr;
  if (target == nullptr) {
    result_t r = qvr::records::CreateRecord(serid, &created);
    if (Failed(r)) return r;
    if (created == nullptr) return kErrOutOfMemory;
    target = created;
  }
  std::vector<Pending> pending;
  int found = 0;
  result_t r = CollectFields(reinterpret_cast<char*>(target), *descriptor, key, &pending, &found);
  // The count includes values found in base levels and nested subkeys, so one stored value
  // anywhere in the record is enough.
  if (Succeeded(r) && found == 0) r = kErrNotFound;
  for (size_t i = 0; Succeeded(r) && i < pending.size(); ++i) r = Apply(pending[i]);
  if (Failed(r)) {
    if (created != nullptr) qvr::records::DestroyRecord(created);
    return r;
  }
  if (created != nullptr) *inOut = created;
  return kOk;
}

namespace {

// Root slots 35 and 36 on a registry object of this framework.
result_t RootStore(Root&, const cSerializable* record, uint32_t serid, velda::IObject* registry, uint32_t) {
  RegistryObject* object = RegistryObject::From(registry);
  if (object == nullptr) return kErrInvalidArgument;
  if (object->ReadOnly()) return kErrAccessDenied;
  qvr::UniqueKey key;
  // Passing true creates a missing key. RootLoad passes false, so loading from an absent key gives
  // kErrNotFound and leaves no key behind.
  result_t r = object->OpenKey(true, key.addressof());
  if (Failed(r)) return r;
  return StoreRecordToKey(record, serid, key.get());
}

result_t RootLoad(Root&, cSerializable** inOut, velda::IObject* registry, uint32_t, uint32_t serid) {
  RegistryObject* object = RegistryObject::From(registry);
  if (object == nullptr) return kErrInvalidArgument;
  qvr::UniqueKey key;
  result_t r = object->OpenKey(false, key.addressof());
  if (Failed(r)) return r;
  return LoadRecordFromKey(inOut, key.get(), serid);
}

// The bool exists to run the lambda while the module's statics are initialised.
const bool g_rootOpsSet = [] {
  RootOps().recordStore = &RootStore;
  RootOps().recordLoad = &RootLoad;
  return true;
}();

}  // namespace

}  // namespace velda::testbed

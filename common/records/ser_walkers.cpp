#include "common/records/ser_walkers.h"

#include <cstring>

using namespace qvr::records;

namespace {

const cSerDescriptor* LookUp(uint32_t serid) {
  const cSerDescriptor* descriptor = nullptr;
  if (FindDescriptor(serid, &descriptor) < 0) return nullptr;
  return descriptor;
}

bool IsNestedRecord(const cSerFieldDesc& entry) { return entry.type > kSerTypeMaxSimple; }

bool IsBaseEntry(const cSerFieldDesc& entry) {
  return (entry.flags & kSerFlagBase) != 0 && IsNestedRecord(entry);
}

const cSerFieldDesc* FindEntryIn(const char* base, const char* address, const cSerDescriptor* descriptor) {
  if (descriptor == nullptr || descriptor->fields == nullptr) return nullptr;
  for (const cSerFieldDesc* entry = descriptor->fields; !entry->IsEnd(); ++entry) {
    const char* member = base + entry->offset;
    if (member == address) return entry;
    if (!IsNestedRecord(*entry) || (entry->flags & kSerFlagVector) != 0) continue;
    const char* nested = member;
    if ((entry->flags & kSerFlagPointer) != 0) nested = *reinterpret_cast<const char* const*>(member);
    if (nested == nullptr) continue;
    if (const cSerFieldDesc* hit = FindEntryIn(nested, address, LookUp(entry->type))) return hit;
  }
  return nullptr;
}

}  // namespace

const cSerFieldDesc* FindFieldEntryByAddress(const cSerializable* record, const void* address,
                                             const cSerDescriptor* descriptor) {
  if (record == nullptr) return nullptr;
  if (descriptor == nullptr) descriptor = LookUp(record->GetSerId());
  return FindEntryIn(reinterpret_cast<const char*>(record), static_cast<const char*>(address), descriptor);
}

int32_t IsSerIdBasedOn(uint32_t a, uint32_t b) {
  if (a == b) return 1;
  const cSerDescriptor* descriptor = nullptr;
  const int32_t found = FindDescriptor(a, &descriptor);
  if (found < 0) return found;
  if (descriptor == nullptr || descriptor->fields == nullptr) return kErrNotBased;
  for (const cSerFieldDesc* entry = descriptor->fields; !entry->IsEnd(); ++entry) {
    if ((entry->flags & kSerFlagBase) == 0) continue;
    if (entry->type == 0) return kErrNotBased;
    return IsSerIdBasedOn(entry->type, b);
  }
  return kErrNotBased;
}

bool FindFieldIndex(uint32_t serid, const char* name, const cSerFieldDesc* entry, uint32_t* index) {
  const cSerDescriptor* descriptor = LookUp(serid);
  if (descriptor == nullptr || descriptor->fields == nullptr) return false;
  for (const cSerFieldDesc* field = descriptor->fields; !field->IsEnd(); ++field) {
    if (IsBaseEntry(*field)) {
      if (FindFieldIndex(field->type, name, entry, index)) return true;
      continue;
    }
    const bool matches = entry != nullptr
                             ? field == entry
                             : name != nullptr && name[0] != '\0' && field->HasName() && std::strcmp(name, field->name) == 0;
    if (matches) return true;
    if ((field->flags & kSerFlagNotCounted) == 0) ++*index;
  }
  return false;
}

cRecString* FindKeyField(void* record, uint32_t serid) {
  char* base = static_cast<char*>(record);
  for (;;) {
    if (serid <= kSerTypeMaxSimple) return nullptr;
    const cSerDescriptor* descriptor = LookUp(serid);
    if (descriptor == nullptr || descriptor->fields == nullptr) return nullptr;
    const cSerFieldDesc* field = descriptor->fields;
    for (; !field->IsEnd(); ++field) {
      if ((field->flags & kSerFlagKey) != 0 && field->type == kSerTypeRecString) {
        return reinterpret_cast<cRecString*>(base + field->offset);
      }
      if (IsBaseEntry(*field) && (field->flags & (kSerFlagPointer | kSerFlagVector)) == 0) break;
    }
    if (field->IsEnd()) return nullptr;
    base += field->offset;
    serid = field->type;
  }
}

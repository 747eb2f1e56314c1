/*
 * Answers questions about records from their field tables alone, without knowing a C++ type. Each
 * walker finds a descriptor by serid, scans its table up to the end marker and follows nested or
 * base entries into further descriptors. The address search goes depth first through the record's
 * memory, and the key search also adds up offsets in it, while the other two walks read only
 * descriptors. The three walks along base levels each start with a fresh BaseChain, which ends a
 * looping chain.
 */
#include "common/records/ser_walkers.h"

#include <cstring>

using namespace qvr::records;

namespace {

// A failed lookup and a missing descriptor both become null here. IsBasedAlong does its own lookup
// because it must pass the failure code on.
const cSerDescriptor* LookUp(uint32_t serid) {
  const cSerDescriptor* descriptor = nullptr;
  if (FindDescriptor(serid, &descriptor) < 0) return nullptr;
  return descriptor;
}

bool IsNestedRecord(const cSerFieldDesc& entry) { return entry.type > kSerTypeMaxSimple; }

bool IsBaseEntry(const cSerFieldDesc& entry) {
  return (entry.flags & kSerFlagBase) != 0 && IsNestedRecord(entry);
}

// Offsets count from the record that holds the member, so each step down moves the base. With a
// nested record at offset 0x10 and an address 0x18 past the start, the entry itself does not
// match; the search goes on with base + 0x10 and finds the nested entry at offset 8. An address
// equal to a nested record's start gives the outer entry, since that is compared first.
const cSerFieldDesc* FindEntryIn(const char* base, const char* address, const cSerDescriptor* descriptor) {
  if (descriptor == nullptr || descriptor->fields == nullptr) return nullptr;
  for (const cSerFieldDesc* entry = descriptor->fields; !entry->IsEnd(); ++entry) {
    const char* member = base + entry->offset;
    if (member == address) return entry;
    if (!IsNestedRecord(*entry) || (entry->flags & kSerFlagVector) != 0) continue;
    const char* nested = member;
    // A pointer member holds the address of its record elsewhere, so the search continues there; a
    // null pointer has nothing to search.
    if ((entry->flags & kSerFlagPointer) != 0) nested = *reinterpret_cast<const char* const*>(member);
    if (nested == nullptr) continue;
    if (const cSerFieldDesc* hit = FindEntryIn(nested, address, LookUp(entry->type))) return hit;
  }
  return nullptr;
}

// The serids of base levels a walk has entered. A descriptor whose base
// chain comes back to a level already entered would walk forever; such a
// chain ends there. Chains are a few levels deep, so a fixed bound also
// counts as the end.
class BaseChain {
 public:
  // A refused serid is not recorded, so Leave may follow only an Enter that returned true.
  bool Enter(uint32_t serid) {
    if (m_count == kMaxDepth) return false;
    for (uint32_t i = 0; i < m_count; ++i) {
      if (m_serids[i] == serid) return false;
    }
    m_serids[m_count++] = serid;
    return true;
  }
  void Leave() { --m_count; }

 private:
  static constexpr uint32_t kMaxDepth = 32;
  uint32_t m_serids[kMaxDepth];
  uint32_t m_count = 0;
};

// Equality is tested before any lookup, so a serid is based on itself even when no descriptor is
// known for it. The first base entry alone decides the next level.
int32_t IsBasedAlong(uint32_t a, uint32_t b, BaseChain& chain) {
  if (a == b) return 1;
  if (!chain.Enter(a)) return kErrNotBased;
  const cSerDescriptor* descriptor = nullptr;
  const int32_t found = FindDescriptor(a, &descriptor);
  if (found < 0) return found;
  if (descriptor == nullptr || descriptor->fields == nullptr) return kErrNotBased;
  for (const cSerFieldDesc* entry = descriptor->fields; !entry->IsEnd(); ++entry) {
    if ((entry->flags & kSerFlagBase) == 0) continue;
    if (entry->type == 0) return kErrNotBased;
    return IsBasedAlong(entry->type, b, chain);
  }
  return kErrNotBased;
}

// Counts by adding to index, so the caller sets the start value, and a failed search leaves it
// advanced. A base entry adds nothing itself, but the fields of its level do: after a base with 3
// counted fields, the second counted field of the derived level has ordinal 4.
bool FindIndexAlong(uint32_t serid, const char* name, const cSerFieldDesc* entry, uint32_t* index, BaseChain& chain) {
  const cSerDescriptor* descriptor = LookUp(serid);
  if (descriptor == nullptr || descriptor->fields == nullptr) return false;
  if (!chain.Enter(serid)) return false;
  bool found = false;
  for (const cSerFieldDesc* field = descriptor->fields; !found && !field->IsEnd(); ++field) {
    if (IsBaseEntry(*field)) {
      found = FindIndexAlong(field->type, name, entry, index, chain);
      continue;
    }
    // An entry is matched by its address in the table, so a copy of it is never found; the name is
    // looked at only when no entry is given.
    const bool matches = entry != nullptr ? field == entry
                                          : name != nullptr && name[0] != '\0' && field->HasName() &&
                                                std::strcmp(name, field->name) == 0;
    if (matches) {
      found = true;
    } else if ((field->flags & kSerFlagNotCounted) == 0) {
      ++*index;
    }
  }
  chain.Leave();
  return found;
}

}  // namespace

const cSerFieldDesc* FindFieldEntryByAddress(const cSerializable* record, const void* address,
                                             const cSerDescriptor* descriptor) {
  if (record == nullptr) return nullptr;
  if (descriptor == nullptr) descriptor = LookUp(record->GetSerId());
  return FindEntryIn(reinterpret_cast<const char*>(record), static_cast<const char*>(address), descriptor);
}

int32_t IsSerIdBasedOn(uint32_t a, uint32_t b) {
  BaseChain chain;
  return IsBasedAlong(a, b, chain);
}

bool FindFieldIndex(uint32_t serid, const char* name, const cSerFieldDesc* entry, uint32_t* index) {
  BaseChain chain;
  return FindIndexAlong(serid, name, entry, index, chain);
}

// Reads each level's entries up to its first in-place base entry, then goes on in that base. Only
// a key of record string type is accepted.
cRecString* FindKeyField(void* record, uint32_t serid) {
  char* base = static_cast<char*>(record);
  BaseChain chain;
  for (;;) {
    if (serid <= kSerTypeMaxSimple || !chain.Enter(serid)) return nullptr;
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
    // Offsets add up, because a base entry's offset counts from the level that lists it.
    base += field->offset;
    serid = field->type;
  }
}

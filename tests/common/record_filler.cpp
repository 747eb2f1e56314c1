/*
 * Fills a record, compares two of them or prunes a converted tree by walking field tables, without
 * knowing the C++ type. Filling and comparing sort fields in the same order: vectors, simple
 * types, held pointers, then records embedded in place, and they recurse for nested records.
 * FillRecord passes one running seed through all levels, and DifferenceOf hands over to Compare,
 * which stops at the first difference. RemoveRefusedTexts steps through the tree and the record
 * side by side, so that each value is matched with its field.
 */
#include "tests/common/record_filler.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "common/converter.h"
#include "common/records/framework_services.h"
#include "common/records/profile_records.h"
#include "common/records/rec_string.h"
#include "ruk/basic_string.h"

namespace qvr::test {
namespace {

using qvr::records::SimpleTypeSize;

// Ends the recursion for types that can hold their own kind. At this depth held pointers and
// vectors of records are left alone, while simple fields, vectors of simple types and embedded
// records are still filled.
constexpr uint32_t kMaxFillDepth = 2;
// A holder of any record gets one of these.
constexpr uint32_t kHeldAnyRecord = cTaskRunAs::eSerId;

// Gives null for simple type codes and for ids that FindDescriptor refuses. Callers treat that as
// a record without fields, so an unknown type is skipped silently and compares as equal.
const cSerDescriptor* DescriptorOf(uint32_t serid) {
  const cSerDescriptor* descriptor = nullptr;
  if (serid <= kSerTypeMaxSimple || qvr::records::FindDescriptor(serid, &descriptor) < 0) return nullptr;
  return descriptor;
}

// Laid over a vector member to reach its elements without their type, so it must match the
// vector's own layout. used counts bytes, not elements: 12 bytes of 4-byte elements are three
// elements.
struct Chunk {
  char* data;
  uint32_t used;
  uint32_t allocated;
};

// The step from one element to the next. Pointer elements count 4 bytes, which holds only in a
// 32-bit build; for records stored in place SimpleTypeSize must give the size of the whole record.
uint32_t ElementSize(const cSerFieldDesc& entry) {
  return (entry.flags & kSerFlagPointer) != 0 ? 4 : SimpleTypeSize(entry.type);
}

// The size in the entry counts for raw binary and for types where SimpleTypeSize answers
// 0xFFFFFFFF; otherwise the type decides and the entry's size is ignored.
uint32_t BinarySize(const cSerFieldDesc& entry) {
  const uint32_t typeSize = SimpleTypeSize(entry.type);
  return (entry.type == kSerTypeBinary || typeSize == 0xFFFFFFFF) ? entry.size : typeSize;
}

void FillSimple(char* member, const cSerFieldDesc& entry, uint32_t& seed) {
  // Every byte of a member differs from its default and from its neighbours.
  const uint32_t value = 0x9E3779B1u * ++seed;
  switch (ZQParams::VdType2WnaType(entry.type)) {
    case ZQParams::kWnaInt:
      // At most the four bytes of value are copied. A wider integer keeps its remaining bytes, as
      // reading further would run past value.
      std::memcpy(member, &value, SimpleTypeSize(entry.type) <= 4 ? SimpleTypeSize(entry.type) : 4);
      break;
    case ZQParams::kWnaString: {
      const std::wstring text = L"t" + std::to_wstring(value);
      if (entry.type == kSerTypeRecString) {
        reinterpret_cast<cRecString*>(member)->assign(text.c_str());
      } else if (entry.type == kSerTypeString16) {
        *reinterpret_cast<string16_t*>(member) = text.c_str();
      } else if (entry.type == kSerTypeNarrowText && entry.size > 1) {
        // Leaves the last byte untouched as room for the terminator: a field of 8 bytes gets seven
        // letters.
        std::memset(member, 'n', entry.size - 1);
      } else if (entry.type == kSerTypeWideText && entry.size > 2) {
        // The entry's size is in bytes but wmemset counts characters: 16 bytes are eight
        // characters of two bytes, of which seven are written.
        std::wmemset(reinterpret_cast<wchar_t*>(member), L'w', entry.size / 2 - 1);
      }
      break;
    }
    case ZQParams::kWnaBinary:
      for (uint32_t i = 0; i < BinarySize(entry); ++i) member[i] = static_cast<char>(value + i);
      break;
    default:
      break;
  }
}

// Gives a vector two records or three simple elements, then fills them in place. A vector of
// records at the depth limit isn't even resized, and one that can't be resized is left unfilled.
void FillVector(char* member, const cSerFieldDesc& entry, uint32_t& seed, uint32_t depth) {
  const bool records = entry.type > kSerTypeMaxSimple;
  if (records && depth >= kMaxFillDepth) return;
  if (ZQParams::ResizeStructVector(entry, member, records ? 2 : 3) < 0) return;
  // Looked at only after the resize, which may set or move the element storage.
  const Chunk& chunk = *reinterpret_cast<Chunk*>(member);
  const uint32_t size = ElementSize(entry);
  for (uint32_t i = 0; chunk.data != nullptr && i < chunk.used / size; ++i) {
    char* at = chunk.data + i * size;
    if ((entry.flags & kSerFlagPointer) != 0) {
      cSerializable* element = *reinterpret_cast<cSerializable**>(at);
      // The element's own id is used, not the type in the entry, because a pointer may hold a
      // derived record with more fields.
      if (element != nullptr) FillRecord(element, element->GetSerId(), seed, depth + 1);
    } else if (records) {
      FillRecord(reinterpret_cast<cSerializable*>(at), entry.type, seed, depth + 1);
    } else {
      // FillSimple takes sizes from the entry, so a copy carries the size of one element. With the
      // field's own entry, binary data or texts could be written past the element.
      cSerFieldDesc element = entry;
      element.size = size;
      FillSimple(at, element, seed);
    }
  }
}

std::string Join(const std::string& path, const cSerFieldDesc& entry) {
  return path + "/" + (entry.HasName() ? entry.name : "(base)");
}

// Declared ahead because the helpers for vectors and held records call it, and it calls them.
std::string Compare(const char* a, const char* b, uint32_t serid, uint32_t flags, const std::string& path);

// Gives the path when the values differ and an empty text when they match. size is used for binary
// data alone: a whole field from Compare, one element from CompareVector.
std::string CompareSimple(const char* a, const char* b, const cSerFieldDesc& entry, uint32_t size,
                          const std::string& path) {
  switch (ZQParams::VdType2WnaType(entry.type)) {
    case ZQParams::kWnaInt:
      return std::memcmp(a, b, SimpleTypeSize(entry.type)) == 0 ? "" : path;
    case ZQParams::kWnaString:
      if (entry.type == kSerTypeRecString) {
        // Strings are compared by their text, since their bytes include pointers or spare room
        // that may differ between equal strings.
        return std::wcscmp(reinterpret_cast<const cRecString*>(a)->c_str(),
                           reinterpret_cast<const cRecString*>(b)->c_str()) == 0
                   ? ""
                   : path;
      }
      if (entry.type == kSerTypeString16) {
        return std::wcscmp(reinterpret_cast<const string16_t*>(a)->c_str(),
                           reinterpret_cast<const string16_t*>(b)->c_str()) == 0
                   ? ""
                   : path;
      }
      // Other string types, such as texts kept in the record itself, count as equal, so losing
      // them in a round trip isn't reported.
      return "";
    case ZQParams::kWnaBinary:
      return std::memcmp(a, b, size) == 0 ? "" : path;
    default:
      return "";
  }
}

std::string CompareRecords(const cSerializable* a, const cSerializable* b, uint32_t flags, const std::string& path) {
  // After this check both are null or both are set, so testing a alone is enough below.
  if ((a == nullptr) != (b == nullptr)) return path + " (held)";
  if (a == nullptr) return "";
  // The ids must agree before the fields are compared, because Compare applies one field table to
  // both records and would read wrong offsets in a record of another type.
  if (a->GetSerId() != b->GetSerId()) return path + " (type)";
  return Compare(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), a->GetSerId(), flags, path);
}

std::string CompareVector(const char* a, const char* b, const cSerFieldDesc& entry, uint32_t flags,
                          const std::string& path) {
  const Chunk& left = *reinterpret_cast<const Chunk*>(a);
  const Chunk& right = *reinterpret_cast<const Chunk*>(b);
  // Must come first: the code below takes its byte count from the left side and reads the right
  // side with it.
  if (left.used != right.used) return path + " (size)";
  if ((entry.flags & kSerFlagStreamVector) != 0 && entry.type <= kSerTypeMaxSimple) {
    // Vectors streamed as one block are compared as one, so the path names no index. The test for
    // zero keeps memcmp away from the data pointer of an empty vector, which may be null.
    return left.used == 0 || std::memcmp(left.data, right.data, left.used) == 0 ? "" : path;
  }
  const uint32_t size = ElementSize(entry);
  for (uint32_t i = 0; i < left.used / size; ++i) {
    const char* x = left.data + i * size;
    const char* y = right.data + i * size;
    const std::string at = path + "[" + std::to_string(i) + "]";
    std::string difference;
    if ((entry.flags & kSerFlagPointer) != 0) {
      difference = CompareRecords(*reinterpret_cast<cSerializable* const*>(x),
                                  *reinterpret_cast<cSerializable* const*>(y), flags, at);
    } else if (entry.type > kSerTypeMaxSimple) {
      difference = Compare(x, y, entry.type, flags, at);
    } else {
      difference = CompareSimple(x, y, entry, size, at);
    }
    if (!difference.empty()) return difference;
  }
  return "";
}

// Walks one field table over both records, starting at the addresses a and b, and returns the
// first difference. Nested calls extend path, so a result like "/Items[1]/Name" leads straight to
// the field.
std::string Compare(const char* a, const char* b, uint32_t serid, uint32_t flags, const std::string& path) {
  const cSerDescriptor* descriptor = DescriptorOf(serid);
  if (descriptor == nullptr || descriptor->fields == nullptr) return "";
  const cSerializable* record = reinterpret_cast<const cSerializable*>(a);
  // Has no tree behind it and serves only to ask which fields these flags let through. The
  // question is put to a alone, so the expected record decides what gets compared.
  const ZQParams filter(nullptr, flags);
  for (const cSerFieldDesc* entry = descriptor->fields; !entry->IsEnd(); ++entry) {
    if (!filter.IsFieldSerializable(record, *entry)) continue;
    const std::string at = Join(path, *entry);
    const char* x = a + entry->offset;
    const char* y = b + entry->offset;
    std::string difference;
    if ((entry->flags & kSerFlagVector) != 0) {
      if (!entry->HasName()) continue;
      // Profile children are converted under this level's flags, the
      // elements of other vectors in contexts of their own without flags.
      difference = CompareVector(x, y, *entry, entry->type == cProfileEx::eSerId ? flags : 0, at);
    } else if (entry->type <= kSerTypeMaxSimple) {
      if (!entry->HasName()) continue;
      difference = CompareSimple(x, y, *entry, BinarySize(*entry), at);
    } else if ((entry->flags & kSerFlagPointer) != 0) {
      if (!entry->HasName()) continue;
      difference = CompareRecords(*reinterpret_cast<cSerializable* const*>(x),
                                  *reinterpret_cast<cSerializable* const*>(y), flags, at);
    } else {
      // IsBasedOn is asked before the cast because name exists only in records built on
      // cProfileEx.
      if (entry->type == cProfileExList::eSerId && record->IsBasedOn(cProfileEx::eSerId) &&
          static_cast<const cProfileEx*>(record)->name == L"Product" && (flags & ZQParams::kFlagProductChildren) == 0) {
        continue;
      }
      // The one branch that doesn't skip fields without a name: a nameless base is part of the
      // record and must be compared too. It shows in the path as "(base)".
      difference = Compare(x, y, entry->type, flags, at);
    }
    if (!difference.empty()) return difference;
  }
  return "";
}

}  // namespace

// The seed is passed by reference through all nested calls, so a child goes on where its parent
// stopped and doesn't repeat its values.
void FillRecord(cSerializable* record, uint32_t serid, uint32_t& seed, uint32_t depth) {
  const cSerDescriptor* descriptor = DescriptorOf(serid);
  if (descriptor == nullptr || descriptor->fields == nullptr) return;
  char* base = reinterpret_cast<char*>(record);
  for (const cSerFieldDesc* entry = descriptor->fields; !entry->IsEnd(); ++entry) {
    char* member = base + entry->offset;
    if ((entry->flags & kSerFlagVector) != 0) {
      FillVector(member, *entry, seed, depth);
    } else if (entry->type <= kSerTypeMaxSimple) {
      FillSimple(member, *entry, seed);
    } else if ((entry->flags & kSerFlagPointer) != 0) {
      if (depth >= kMaxFillDepth) continue;
      cSerializable*& held = *reinterpret_cast<cSerializable**>(member);
      // The record owns what this field points to, so the old one is destroyed before the pointer
      // is replaced. Clearing the field right after keeps it from pointing at a destroyed record
      // if the creation fails.
      if (held != nullptr) qvr::records::DestroyRecord(held);
      held = nullptr;
      const uint32_t type = entry->type == kSerIdBase ? kHeldAnyRecord : entry->type;
      if (qvr::records::CreateRecord(type, &held) < 0) held = nullptr;
      if (held != nullptr) FillRecord(held, type, seed, depth + 1);
    } else {
      // A base is the same record and keeps the depth, while an embedded member counts as one
      // level. A member entered from depth 1 is filled at depth 2, so its own vectors of records
      // stay as they are.
      FillRecord(reinterpret_cast<cSerializable*>(member), entry->type, seed,
                 (entry->flags & kSerFlagBase) != 0 ? depth : depth + 1);
    }
  }
}

// Takes the type from serid and doesn't ask the records, so both must be of that type or one built
// on it.
std::string DifferenceOf(const cSerializable* expected, const cSerializable* actual, uint32_t serid, uint32_t flags) {
  return Compare(reinterpret_cast<const char*>(expected), reinterpret_cast<const char*>(actual), serid, flags, "");
}

// An empty level ends the descent: where the tree has no part for a record, there is nothing to
// delete.
void RemoveRefusedTexts(ZQParams& level, cSerializable* record, uint32_t serid) {
  const cSerDescriptor* descriptor = DescriptorOf(serid);
  if (descriptor == nullptr || descriptor->fields == nullptr || level.IsEmpty()) return;
  char* base = reinterpret_cast<char*>(record);
  for (const cSerFieldDesc* entry = descriptor->fields; !entry->IsEnd(); ++entry) {
    if (!level.IsFieldSerializable(record, *entry)) continue;
    char* member = base + entry->offset;
    if ((entry->flags & kSerFlagBase) != 0 && !entry->HasName()) {
      // The values of a nameless base lie in the same level as the record's own, so the level and
      // the record are passed on unchanged and only the field table differs.
      RemoveRefusedTexts(level, record, entry->type);
      continue;
    }
    if (!entry->HasName()) continue;
    if ((entry->flags & kSerFlagVector) != 0) {
      if (entry->type <= kSerTypeMaxSimple) continue;
      const Chunk& chunk = *reinterpret_cast<const Chunk*>(member);
      const uint32_t size = ElementSize(entry[0]);
      const bool byPointer = (entry->flags & kSerFlagPointer) != 0;
      if (entry->type == cProfileEx::eSerId) {
        ZQParams list;
        level.GetSubParams(list, entry->name, record, true, false, false);
        // Children of a profile sit in a level of their own under keys, not in an array, so each
        // is looked up by the key that ElementKey makes from the child and its index. The vector
        // holds 4-byte pointers.
        for (uint32_t i = 0; !list.IsEmpty() && i < chunk.used / 4; ++i) {
          cSerializable* child = reinterpret_cast<cSerializable**>(chunk.data)[i];
          if (child == nullptr) continue;
          ZQParams sub;
          list.GetSubParams(sub, ZQParams::ElementKey(child, i).c_str(), child, true, false, false);
          RemoveRefusedTexts(sub, child, child->GetSerId());
        }
        continue;
      }
      ZQPAR::Value* value = level.ReadValueA(entry->name);
      if (value == nullptr || value->GetType() != ZQPAR::ARRAY_T) continue;
      ZQPAR::ArrayValue* array = static_cast<ZQPAR::ArrayValue*>(value);
      // Bounded by both counts, because the array in the tree and the vector in the record may
      // differ in length.
      for (uint32_t i = 0; i < chunk.used / size && i < array->GetSize(); ++i) {
        char* at = chunk.data + i * size;
        cSerializable* element =
            byPointer ? *reinterpret_cast<cSerializable**>(at) : reinterpret_cast<cSerializable*>(at);
        ZQPAR::Value* item = nullptr;
        array->GetAt(i, &item);
        if (item == nullptr) continue;
        if (element != nullptr && item->GetType() == ZQPAR::PARAMS_T) {
          // Opened with flags 0, matching Compare, which gives the elements of vectors other than
          // profile children no flags either.
          ZQParams itemLevel(static_cast<ZQPAR::ParamsValue*>(item)->GetValue(), 0);
          ZQParams sub;
          itemLevel.GetSubParams(sub, "", element, false, false, false);
          // A held element may be of a derived type and is asked for its id; one stored in place
          // has exactly the type in the entry.
          RemoveRefusedTexts(sub, element, byPointer ? element->GetSerId() : entry->type);
        }
        // GetAt handed out a reference, which is given back once the nested levels are done.
        item->Release();
      }
    } else if (entry->type <= kSerTypeMaxSimple) {
      if (entry->type == kSerTypeNarrowText || entry->type == kSerTypeWideText) level.DeleteValue(entry->name);
    } else {
      cSerializable* nested = (entry->flags & kSerFlagPointer) != 0 ? *reinterpret_cast<cSerializable**>(member)
                                                                    : reinterpret_cast<cSerializable*>(member);
      if (nested == nullptr) continue;
      ZQParams sub;
      level.GetSubParams(sub, entry->name, nested, true, false, false);
      RemoveRefusedTexts(sub, nested, (entry->flags & kSerFlagPointer) != 0 ? nested->GetSerId() : entry->type);
    }
  }
}

}  // namespace qvr::test

// Params to records: the members of ZQParams that read an agent tree into a
// product record, and the reading side's free helpers.
#include "common/converter_reading.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "common/barriers.h"
#include "common/converter.h"
#include "common/converter_shared.h"
#include "common/records/framework_binding.h"
#include "common/records/framework_services.h"
#include "common/records/profile_records.h"
#include "common/records/ser_walkers.h"
#include "sdk/agent/zqerr.h"

using namespace qvr::converter;
using qvr::records::CreateRecord;
using qvr::records::DestroyRecord;
using qvr::records::FindDescriptor;
using qvr::records::SimpleTypeSize;

namespace {

constexpr int32_t kErrNoStorage = qvr::records::kErrNoStorage;
// Returned by ReadTypedValue when a binary value has more bytes than the member can take; the
// value is refused whole, not cut.
constexpr int32_t kErrTooLong = static_cast<int32_t>(0x8000005C);
constexpr uint32_t kSerIdTypeInt32 = 4;  // "unique_id" is read as this framework type

// Null for a simple type id, for kSerIdBase and for an id the framework has no descriptor for. The
// element helpers below read null as "not a record held by value" and go on to the string types.
const cSerDescriptor* DescriptorOf(uint32_t serid) {
  if (serid <= kSerTypeMaxSimple || serid == kSerIdBase) return nullptr;
  const cSerDescriptor* descriptor = nullptr;
  if (FindDescriptor(serid, &descriptor) < 0) return nullptr;
  return descriptor;
}

// Whether the agent may make a holder declared for `declared` hold a record
// of `serid`: any record the framework knows for a holder of any record,
// otherwise only records based on the declared type.
bool UniqueIdFits(uint32_t serid, uint32_t declared) {
  if (DescriptorOf(serid) == nullptr) return false;
  if (declared == kSerIdBase) return true;
  // Only an answer of exactly 1 counts as based on; any other result refuses the id.
  return IsSerIdBasedOn(serid, declared) == 1;
}

// A pointer slot takes 4 bytes whatever it points to. Otherwise the result may be 0 or 0xFFFFFFFF
// for a type without a usable size, so ResizeStructVector checks it before dividing or allocating
// with it.
uint32_t ElementSize(const cSerFieldDesc& entry) {
  return (entry.flags & kSerFlagPointer) != 0 ? 4 : SimpleTypeSize(entry.type);
}

// Ends the elements but keeps the array's memory, which the caller then frees or reallocates. The
// count comes from the bytes in use: 12 used bytes of 4-byte elements are 3 elements. elementSize
// must not be 0.
void DestroyElements(const cSerFieldDesc& entry, const cSerDescriptor* descriptor, const VectorChunk& chunk,
                     uint32_t elementSize) {
  if (chunk.data == nullptr) return;
  const uint32_t count = chunk.used / elementSize;
  for (uint32_t i = 0; i < count; ++i) {
    char* at = chunk.data + i * elementSize;
    if ((entry.flags & kSerFlagPointer) != 0) {
      cSerializable*& held = *reinterpret_cast<cSerializable**>(at);
      // A holder of any record has no descriptor of its own type, but its
      // records are still ours to destroy.
      if (held != nullptr) DestroyRecord(held);
      // held refers to the slot itself, so this clears the array's pointer and a destroyed record
      // can't be reached through it again.
      held = nullptr;
    } else if (descriptor != nullptr) {
      descriptor->factory->Destroy(reinterpret_cast<cSerializable*>(at));
    } else if (entry.type == kSerTypeRecString) {
      reinterpret_cast<cRecString*>(at)->~cRecString();
    } else if (entry.type == kSerTypeString16) {
      reinterpret_cast<string16_t*>(at)->~string16_t();
    }
  }
}

// Expects chunk.data to hold count * elementSize zeroed bytes. Numeric elements match no branch
// and simply keep those zeros.
void ConstructElements(const cSerFieldDesc& entry, const cSerDescriptor* descriptor, const VectorChunk& chunk,
                       uint32_t count, uint32_t elementSize) {
  for (uint32_t i = 0; i < count; ++i) {
    char* at = chunk.data + i * elementSize;
    if ((entry.flags & kSerFlagPointer) != 0) {
      cSerializable* created = nullptr;
      // A record that can't be created leaves a null slot instead of failing the vector; the loops
      // that fill the elements skip null slots.
      if (CreateRecord(entry.type, &created) < 0) created = nullptr;
      *reinterpret_cast<cSerializable**>(at) = created;
    } else if (descriptor != nullptr) {
      descriptor->factory->Construct(at, nullptr);
    } else if (entry.type == kSerTypeRecString) {
      new (at) cRecString();
    } else if (entry.type == kSerTypeString16) {
      new (at) string16_t();
    }
  }
}

// Deletes the value of a name when the reading step that took it ends.
class ConsumeAtEnd {
 public:
  // Keeps the name's pointer, not a copy, so the text must outlive this object.
  ConsumeAtEnd(ZQParams& context, const char* name) : m_context(context), m_name(name) {}
  ConsumeAtEnd(const ConsumeAtEnd&) = delete;
  ConsumeAtEnd& operator=(const ConsumeAtEnd&) = delete;
  ~ConsumeAtEnd() {
    if ((m_context.Flags() & ZQParams::kFlagConsume) != 0) m_context.DeleteValue(m_name);
  }

 private:
  ZQParams& m_context;
  const char* m_name;
};

}  // namespace

// --- helpers of the reading side ---

void ZQParams::ListField(const char* name) {
  // Needs a list, a record whose serid the entry is filed under, and a name that isn't empty;
  // lacking one of them, the field goes unrecorded.
  if (m_unsupported == nullptr || m_record == nullptr || !HasText(name)) return;
  cTYUnsupportedFields::AddIfMissing(m_unsupported, m_record->GetSerId(), cRecString(name));
}

bool ZQParams::TooDeep(const char* where) const {
  // A level at exactly kMaxDepth is still read; the first one refused is kMaxDepth + 1.
  if (m_depth <= kMaxDepth) return false;
  ::Trace(g_root, 300, "CNV\tZQParams::%s. nesting deeper than %u levels", where, kMaxDepth);
  return true;
}

bool ZQParams::LeftTooDeep(const char* where, const char* name) {
  // Asks about the level that is about to be opened, one below this one. The callers return 0 on
  // true, so the field is listed and skipped while the rest of the record is still read.
  if (m_depth + 1 <= kMaxDepth) return false;
  ::Trace(g_root, 300, "CNV\tZQParams::%s. nesting deeper than %u levels", where, kMaxDepth);
  ListField(name);
  return true;
}

// --- Params to records ---

int32_t ZQParams::Deserialize(cSerializable** record, uint32_t serid) {
  if (!m_params || record == nullptr) return kErrInvalidArgument;
  // A record passed in is filled in place and stays the caller's. A null one is created further
  // down, once its type is known.
  m_record = *record;
  if (serid == kSerIdBase) {
    // An existing record's own type decides and the tree isn't asked. Without a record the type
    // has to come from "unique_id", and a missing or mistyped one ends the call because nothing
    // could be created.
    if (m_record != nullptr) {
      serid = m_record->GetSerId();
    } else {
      const int32_t read = ReadTypedValue("unique_id", kSerIdTypeInt32, &serid, sizeof(serid));
      if (read < 0) {
        ::Trace(g_root, 300, "CNV\tZQParams::Deserialize. invalid serid");
        return read;
      }
      if ((m_flags & kFlagConsume) != 0) DeleteValue("unique_id");
    }
  }
  // Simple type ids are never records, whatever the framework answers for them.
  const cSerDescriptor* descriptor = DescriptorOf(serid);
  if (descriptor == nullptr) {
    ::Trace(g_root, 300, "CNV\tZQParams::Deserialize. no record of serid 0x%08x", serid);
    return kErrNoDescriptor;
  }
  // Stays null when the caller brought the record, so the failure path below destroys only what
  // this call created.
  cSerializable* created = nullptr;
  if (m_record == nullptr) {
    const int32_t made = CreateRecord(serid, &created);
    if (made < 0 || created == nullptr) {
      // A creation that reports success but yields no record becomes an error, so the caller can't
      // get a success code with a null record.
      const int32_t failure = made < 0 ? made : kErrInvalidArgument;
      ::Trace(g_root, 300, "CNV\tZQParams::Deserialize. can't create struct (%terr)", failure);
      return failure;
    }
    m_record = created;
  }
  // The descriptor found above reads the whole level: the record is there
  // and its type known, so nothing of DeserializeStr's resolving is left.
  const int32_t result =
      descriptor->fields != nullptr ? ConvertFields(*descriptor, &ZQParams::DeserializeMember) : kErrNotFound;
  if (result < 0) {
    ::Trace(g_root, 300, "CNV\tZQParams::Deserialize. failed (%terr)", result);
    // Half a record of the agent's making is never handed out.
    if (created != nullptr) DestroyRecord(created);
    // Drops the pointer to the record just destroyed. *record hasn't been written yet, so this
    // puts back what the caller passed in.
    m_record = *record;
    return result;
  }
  *record = m_record;
  return result;
}

// Reads one level into m_record. The type is the serid given, else that of the record present,
// else "unique_id". A record created here stays in m_record even if reading its fields then fails,
// so the caller must look there and destroy or keep it, as ReadHeldRecord does.
int32_t ZQParams::DeserializeStr(uint32_t serid) {
  if (TooDeep("DeserializeStr")) return kErrInvalidArgument;
  if (serid == kSerIdBase && m_record != nullptr) serid = m_record->GetSerId();
  if (serid == kSerIdBase) {
    uint32_t named = kSerIdBase;
    // A failed read leaves serid at kSerIdBase, and the next check turns that into an error.
    if (ReadTypedValue("unique_id", kSerIdTypeInt32, &named, sizeof(named)) >= 0) serid = named;
  }
  if (serid == kSerIdBase) {
    ::Trace(g_root, 300, "CNV\tZQParams::ZQParams::DeserializeStr. Id in unknown");
    return kErrInvalidArgument;
  }
  if (m_record == nullptr) {
    cSerializable* created = nullptr;
    if (CreateRecord(serid, &created) < 0 || created == nullptr) {
      ::Trace(g_root, 300, "CNV\tZQParams::ZQParams::DeserializeStr. pointer is null, serid undefined");
      return kErrInvalidArgument;
    }
    m_record = created;
  }
  const cSerDescriptor* descriptor = nullptr;
  if (FindDescriptor(serid, &descriptor) < 0 || descriptor == nullptr || descriptor->fields == nullptr) {
    return kErrNotFound;
  }
  return ConvertFields(*descriptor, &ZQParams::DeserializeMember);
}

// Handed to ConvertFields as the step for a field. Vectors are sorted out first because the type
// of a vector entry is that of its elements; then come simple values, records held by pointer, and
// finally records embedded in this one.
int32_t ZQParams::DeserializeMember(const cSerFieldDesc& entry) {
  if ((entry.flags & kSerFlagVector) != 0) {
    return entry.type == kSerIdProfileEx ? DeserializeProfileVector(entry) : DeserializeField(entry);
  }
  if (entry.type <= kSerTypeMaxSimple) return DeserializeIntegrated(entry, nullptr, nullptr);
  // A record one level too deep is left where the agent put it.
  if (entry.HasName() && LeftTooDeep("DeserializeMember", entry.name)) return 0;
  if ((entry.flags & kSerFlagPointer) != 0) return ReadHeldRecord(entry);
  // An embedded record is part of m_record's own memory at the field's offset, so it is read in
  // place and neither created nor destroyed here.
  cSerializable* member = reinterpret_cast<cSerializable*>(reinterpret_cast<char*>(m_record) + entry.offset);
  ZQParams sub;
  GetSubParams(sub, entry.name, member, false, false, true);
  if (sub.IsEmpty()) return 0;
  // A base level lies in the same Params: it is no deeper.
  sub.m_depth = m_depth + (entry.HasName() ? 1 : 0);
  return sub.DeserializeStr(entry.type);
}

// Fills the record the field already points to, or creates one of the type the agent names. The
// new record is stored in the field only after it was read without error, so a failure leaves the
// field null.
int32_t ZQParams::ReadHeldRecord(const cSerFieldDesc& entry) {
  cSerializable*& held = *reinterpret_cast<cSerializable**>(reinterpret_cast<char*>(m_record) + entry.offset);
  ZQParams sub;
  GetSubParams(sub, entry.name, held, true, false, false);
  if (sub.IsEmpty()) return 0;
  sub.m_depth = m_depth + 1;
  if (held != nullptr) {
    // kSerIdBase makes DeserializeStr take the type of the record already held, so a "unique_id"
    // in the tree can't change how it is read.
    const int32_t result = sub.DeserializeStr(kSerIdBase);
    if ((m_flags & kFlagConsume) != 0) sub.DeleteValue("unique_id");
    return result;
  }

  // The agent names the type of a new record; it may only name one that the
  // field can hold, or the product would read a record of a type it does
  // not expect there.
  uint32_t named = kSerIdBase;
  // Only an id that is present and unfit is refused here. A missing one passes on to
  // DeserializeStr, which finds no type, creates nothing and returns an error.
  if (sub.ReadTypedValue("unique_id", kSerIdTypeInt32, &named, sizeof(named)) >= 0 && named != kSerIdBase &&
      !UniqueIdFits(named, entry.type)) {
    ::Trace(g_root, 300, "CNV\tZQParams::DeserializeMember. unique_id 0x%08x refused for '%s' (0x%08x)", named,
            entry.name, entry.type);
    // A refusal costs only this field: it is listed, its Params stay in the tree, and 0 lets the
    // remaining fields be read.
    ListField(entry.name);
    return 0;
  }
  const int32_t result = sub.DeserializeStr(kSerIdBase);
  // The type a held record was read as is taken like any field's value.
  if ((m_flags & kFlagConsume) != 0) sub.DeleteValue("unique_id");
  if (sub.m_record != nullptr) {
    if (result < 0) {
      DestroyRecord(sub.m_record);
    } else {
      held = sub.m_record;
    }
  }
  return result;
}

// Reads one simple value. For a field, name and address are null and IntegratedTarget works them
// out from the entry; for a vector element, DeserializeField passes "value" and the address of the
// slot.
int32_t ZQParams::DeserializeIntegrated(const cSerFieldDesc& entry, const char* name, void* address) {
  const char* used = nullptr;
  const void* target = nullptr;
  const int32_t found = IntegratedTarget(entry, name, address, &used, &target);
  // Without a name there is nothing to read, and IntegratedTarget's own result is the answer, be
  // it an error or not.
  if (found < 0 || used == nullptr) return found;
  void* member = const_cast<void*>(target);
  const int32_t result = ReadTypedValue(used, entry.type, member, entry.size);
  // Lists the name for any failure, a missing value as well as one of the wrong type.
  if (result < 0) ListField(used);
  if (entry.type == kSerTypeRecString) {
    cRecString spare;
    MapUpdaterTaskType(m_record, &entry, *static_cast<cRecString*>(member), spare, false);
  }
  // Consuming doesn't depend on the result: a value of the wrong type is deleted too.
  if ((m_flags & kFlagConsume) != 0) DeleteValue(used);
  // Absence isn't an error for the level, but a wrong type or a value that is too long is passed
  // up.
  return result == kErrNotFound ? 0 : result;
}

// Copies a value into member only if its agent type is exactly the one that typeId maps to;
// nothing is converted between kinds. The failure returns come before the member is written, so it
// then keeps what it held.
int32_t ZQParams::ReadTypedValue(const char* name, uint32_t typeId, void* member, uint32_t size) {
  ZQPAR::Value* value = ReadValueA(name);
  if (value == nullptr) return kErrNotFound;
  const uint32_t wanted = VdType2WnaType(typeId);
  if (wanted == 0 || value->GetType() != static_cast<long>(wanted)) return kErrWrongType;
  if (member == nullptr) return kErrInvalidArgument;
  switch (wanted) {
    case kWnaString: {
      const wchar_t* text = static_cast<ZQPAR::StringValue*>(value)->GetValue();
      if (typeId == kSerTypeNarrowText || typeId == kSerTypeWideText) return kErrNotSupported;
      if (typeId == kSerTypeRecString) {
        static_cast<cRecString*>(member)->assign(text);
        return 0;
      }
      // Any string type not handled above is taken to be a string16_t, so another kind of string
      // needs its own branch before this line.
      const cRecString copy(text);
      RecStringToString16(*static_cast<string16_t*>(member), copy);
      return 0;
    }
    case kWnaInt: {
      const uint32_t bits = static_cast<uint32_t>(static_cast<ZQPAR::IntValue*>(value)->GetValue());
      // The member's width decides how many low bits are kept: 300 (0x12C) read into a one-byte
      // field stores 0x2C, which is 44.
      switch (SimpleTypeSize(typeId)) {
        case 1:
          *static_cast<uint8_t*>(member) = static_cast<uint8_t>(bits);
          return 0;
        case 2:
          *static_cast<uint16_t*>(member) = static_cast<uint16_t>(bits);
          return 0;
        case 4:
          *static_cast<uint32_t*>(member) = bits;
          return 0;
        default:
          return kErrInvalidArgument;
      }
    }
    default: {
      ZQPAR::BinaryValue* binary = static_cast<ZQPAR::BinaryValue*>(value);
      const uint32_t typeSize = SimpleTypeSize(typeId);
      // Binary and unsized types are limited by the field's size, others by the smaller of both
      // sizes: a 16-byte type in an 8-byte field gets room for 8, and a 9-byte value is then
      // refused.
      uint32_t room = (typeId == kSerTypeBinary || typeSize == 0xFFFFFFFF) ? size : typeSize;
      // Never past the member, whatever size the framework gives the type.
      if (size != 0 && size < room) room = size;
      const unsigned long bytes = binary->GetSize();
      if (bytes > room) return kErrTooLong;
      const void* data = binary->GetData();
      // A shorter value fills the start of the member; the rest keeps what it held.
      if (bytes != 0 && data != nullptr) std::memcpy(member, data, bytes);
      return 0;
    }
  }
}

// Reads a vector other than one of kSerIdProfileEx, either as one binary block or item by item
// from an array. The array's content replaces the old elements; it isn't merged with them.
int32_t ZQParams::DeserializeField(const cSerFieldDesc& entry) {
  if (!entry.HasName()) return 0;
  if (m_record == nullptr) return kErrInvalidArgument;
  // Our own reference keeps the value alive while its items are read, also
  // after consuming deletes it from the Params.
  SdkPtr<ZQPAR::Value> value;
  value = ReadValueA(entry.name);
  if (!value) {
    ListField(entry.name);
    return 0;
  }
  // Checked before the vector is touched, so an oversized array leaves the old elements in place.
  // Exactly kMaxVectorElements items are still accepted.
  if (value->GetType() == ZQPAR::ARRAY_T &&
      static_cast<ZQPAR::ArrayValue*>(value.get())->GetSize() > kMaxVectorElements) {
    ::Trace(g_root, 300, "CNV\tZQParams::DeserializeField. '%s' has %lu elements, more than %u: left unread",
            entry.name, static_cast<unsigned long>(static_cast<ZQPAR::ArrayValue*>(value.get())->GetSize()),
            kMaxVectorElements);
    ListField(entry.name);
    return 0;
  }
  // Only record elements open a further level; vectors of simple values can sit at the deepest
  // one.
  if (entry.type > kSerTypeMaxSimple && LeftTooDeep("DeserializeField", entry.name)) return 0;
  // From here on each return consumes the value, including those for a wrong type or a skipped
  // optional field. The returns above leave it in the tree.
  const ConsumeAtEnd consume(*this, entry.name);
  if ((m_flags & kFlagMandatoryOnly) != 0) {
    const cPolicySettings* policy = AsPolicy(m_record);
    // Only policy records know which fields are mandatory; for other records the flag changes
    // nothing here.
    if (policy != nullptr && !policy->IsFieldMandatory(entry.name)) return 0;
  }
  VectorChunk& chunk = ChunkOf(m_record, entry.offset);

  if ((entry.flags & kSerFlagStreamVector) != 0 && entry.type <= kSerTypeMaxSimple) {
    if (value->GetType() != ZQPAR::BINARY_T) {
      ::Trace(g_root, 300, "CNV\tZQParams::DeserializeField. stream vector must have a BINARY_T type");
      return kErrWrongType;
    }
    ZQPAR::BinaryValue* binary = static_cast<ZQPAR::BinaryValue*>(value.get());
    const uint32_t bytes = static_cast<uint32_t>(binary->GetSize());
    const void* data = binary->GetData();
    // An empty value is a real value: it empties the vector, whereas an absent one leaves it
    // alone.
    if (bytes == 0 || data == nullptr) {
      if (chunk.data != nullptr) qvr::records::HeapFree(chunk.data);
      chunk = VectorChunk{nullptr, 0, 0};
      return 0;
    }
    void* block = nullptr;
    if (qvr::records::HeapRealloc(&block, chunk.data, bytes) < 0 || block == nullptr) {
      // The old array is still the vector's, and still what it claims.
      ListField(entry.name);
      return kErrNoStorage;
    }
    std::memcpy(block, data, bytes);
    chunk = VectorChunk{static_cast<char*>(block), bytes, bytes};
    return 0;
  }

  if (value->GetType() != ZQPAR::ARRAY_T) {
    ::Trace(g_root, 300, "CNV\tZQParams::DeserializeField. vector must have an ARRAY_T type");
    return kErrWrongType;
  }
  ZQPAR::ArrayValue* array = static_cast<ZQPAR::ArrayValue*>(value.get());
  const uint32_t count = static_cast<uint32_t>(array->GetSize());
  // On success the vector holds count freshly constructed elements, so an item skipped in the loop
  // below leaves a default element and later items keep their positions.
  const int32_t resized = ResizeStructVector(entry, &chunk, count);
  if (resized < 0) {
    ListField(entry.name);
    return resized;
  }
  if (count == 0 || chunk.data == nullptr) return 0;

  const bool byPointer = (entry.flags & kSerFlagPointer) != 0;
  const uint32_t elementSize = ElementSize(entry);
  for (uint32_t i = 0; i < count; ++i) {
    SdkPtr<ZQPAR::Value> item;
    array->GetAt(i, item.Receive());
    if (!item) continue;
    char* at = chunk.data + i * elementSize;
    // The readers look values up by name, but array items have none. Each item is therefore put as
    // "value" into a temporary Params, whose flags of 0 keep consuming and the mandatory filter
    // out of it.
    SdkPtr<ZQPAR::Params> fresh;
    ZQPAR_CreateParams(fresh.Receive());
    ZQParams temp(fresh.get(), 0, m_controller, m_unsupported);
    temp.m_depth = m_depth + 1;
    temp.SetValue(L"value", item.get());
    if (entry.type > kSerTypeMaxSimple) {
      cSerializable* element =
          byPointer ? *reinterpret_cast<cSerializable**>(at) : reinterpret_cast<cSerializable*>(at);
      if (element == nullptr) continue;
      ZQParams sub;
      temp.GetSubParams(sub, "value", element, true, false, false);
      if (sub.IsEmpty()) continue;
      sub.m_depth = temp.m_depth;
      // The result is dropped: an element that fails keeps what was read so far and the others are
      // still read. Passing a type here means the item's "unique_id" isn't used to choose one.
      sub.DeserializeStr(byPointer ? element->GetSerId() : entry.type);
    } else {
      temp.DeserializeIntegrated(entry, "value", at);
    }
  }
  return 0;
}

// Destroys the present elements and makes n new ones; none carry over, even if n equals the old
// count. The errors for a bad element size or too large a total come before that and leave the
// vector unchanged.
int32_t ZQParams::ResizeStructVector(const cSerFieldDesc& entry, void* vector, uint32_t n) {
  VectorChunk& chunk = *static_cast<VectorChunk*>(vector);
  const uint32_t elementSize = ElementSize(entry);
  if (elementSize == 0 || elementSize == 0xFFFFFFFF) return kErrInvalidArgument;
  const cSerDescriptor* descriptor = DescriptorOf(entry.type);
  // n comes from the agent: the array and, for pointer vectors, the records
  // must fit in the address space before anything is destroyed or allocated.
  uint64_t total = uint64_t{n} * elementSize;
  // The sum is kept in 64 bits: 0x40000000 pointers of 4 bytes make 0x100000000, which is refused,
  // while in 32 bits it would wrap to 0 and pass for an empty vector.
  if ((entry.flags & kSerFlagPointer) != 0 && descriptor != nullptr) total += uint64_t{n} * descriptor->size;
  if (total > UINT32_MAX) {
    ::Trace(g_root, 300, "CNV\tZQParams::ResizeStructVector. %u elements of 0x%08x do not fit", n, entry.type);
    return kErrNoStorage;
  }
  const uint32_t bytes = n * elementSize;
  // Has to come before the reallocation, as the elements are found through the old chunk and its
  // used size.
  DestroyElements(entry, descriptor, chunk, elementSize);
  if (bytes == 0) {
    if (chunk.data != nullptr) qvr::records::HeapFree(chunk.data);
    chunk = VectorChunk{nullptr, 0, 0};
    return 0;
  }
  void* block = nullptr;
  if (qvr::records::HeapRealloc(&block, chunk.data, bytes) < 0 || block == nullptr) {
    // The old elements are gone: an empty vector claims none of them.
    if (chunk.data != nullptr) qvr::records::HeapFree(chunk.data);
    chunk = VectorChunk{nullptr, 0, 0};
    return kErrNoStorage;
  }
  // Clears the old bytes the reallocation carried over, so numeric elements start at zero and
  // pointer slots at null.
  std::memset(block, 0, bytes);
  // Set before constructing, because ConstructElements finds the slots through chunk.data.
  chunk = VectorChunk{static_cast<char*>(block), bytes, bytes};
  ConstructElements(entry, descriptor, chunk, n, elementSize);
  return 0;
}

// Profiles are matched by name. A vector that already has children is updated in place, looking up
// each child's name in the tree; an empty one gets a new child for each name the tree holds.
int32_t ZQParams::DeserializeProfileVector(const cSerFieldDesc& entry) {
  if (m_record == nullptr) return 0;
  ZQParams list;
  GetSubParams(list, entry.name, m_record, true, false, false);
  if (list.IsEmpty()) return 0;
  list.m_depth = m_depth + 1;
  if (list.TooDeep("DeserializeProfileVector")) return 0;

  VectorChunk& chunk = ChunkOf(m_record, entry.offset);
  // The slots are 4-byte pointers, so 12 used bytes mean 3 children.
  uint32_t count = chunk.data != nullptr ? chunk.used / 4 : 0;
  std::vector<std::string> names;
  if (count > 0) {
    for (uint32_t i = 0; i < count; ++i) {
      const cSerializable* child = reinterpret_cast<cSerializable**>(chunk.data)[i];
      // A child that isn't a profile still adds an empty name, which keeps names[i] in step with
      // child i.
      names.push_back(
          IsBased(child, kSerIdProfileBase)
              ? ConverterNarrowText(static_cast<const cProfileBase*>(static_cast<const cProfile*>(child))->name)
              : std::string());
    }
  } else {
    list.GetValueNames(names);
  }
  if (names.empty()) return 0;
  if (count == 0) {
    if (ResizeStructVector(entry, &chunk, static_cast<uint32_t>(names.size())) < 0) return 0;
    count = chunk.data != nullptr ? chunk.used / 4 : 0;
  }
  for (uint32_t i = 0; i < count && i < names.size(); ++i) {
    cSerializable* child = reinterpret_cast<cSerializable**>(chunk.data)[i];
    if (child == nullptr) continue;
    ZQParams sub;
    list.GetSubParams(sub, names[i].c_str(), child, true, false, false);
    if (sub.IsEmpty()) continue;
    sub.m_depth = list.m_depth + 1;
    if (m_unsupported != nullptr && child->IsBasedOn(kSerIdProfile)) {
      // Fields that can't be read are listed in the profile's own record rather than in the list
      // of the record that holds the vector.
      sub.SetUnsupported(&static_cast<cProfile*>(child)->cfg.unsupportedFields);
    }
    sub.DeserializeStr(child->GetSerId());
    // Done after the fields are read, so the name the profile is stored under wins over a key
    // value found inside it.
    if (cRecString* key = FindKeyField(child, child->GetSerId())) {
      key->assign(names[i].c_str(), qvr::records::kCodePageNarrow, 0);
    }
  }
  return 0;
}

bool ZQParams::RemoveEmptySubParams() { return RemoveEmptySubParams(m_depth); }

// Works from the bottom up and returns true if this level ends up without values. With a holding
// an empty b, beside a number c, b is deleted, then a, and the result is false because c remains.
bool ZQParams::RemoveEmptySubParams(uint32_t depth) {
  std::vector<std::string> names;
  // The names are copied first, so deleting values doesn't disturb the loop.
  GetValueNames(names);
  if (names.empty()) return true;
  if (depth > kMaxDepth) {
    ::Trace(g_root, 300, "CNV\tZQParams::RemoveEmptySubParams. nesting deeper than %u levels", kMaxDepth);
    return false;
  }
  bool empty = true;
  for (const std::string& name : names) {
    // An empty name would open this very level again.
    if (!HasText(name.c_str())) {
      empty = false;
      continue;
    }
    ZQParams sub;
    GetSubParams(sub, name.c_str(), nullptr, false, false, false);
    // What doesn't open as sub-Params is an ordinary value; it stays and keeps this level from
    // being empty.
    if (sub.IsEmpty()) {
      empty = false;
      continue;
    }
    // Deletion is tried only once the sub-level is empty, and a failed deletion leaves this level
    // counted as not empty.
    if (!sub.RemoveEmptySubParams(depth + 1) || DeleteValue(name.c_str()) < 0) empty = false;
  }
  return empty;
}

// --- free helpers ---

ZQPAR::Params* GetOrCreateSubParams(ZQPAR::Params** out, const wchar_t* name, ZQPAR::Params* parent, bool create) {
  if (out == nullptr || name == nullptr || parent == nullptr) return nullptr;
  return qvr::barriers::ReportAgentError(
      QVR_HERE, nullptr, static_cast<ZQPAR::Params*>(nullptr), [&]() -> ZQPAR::Params* {
        SdkPtr<ZQPAR::Value> value;
        if (parent->GetValueNoThrow(name, value.Receive()) && value) {
          if (value->GetType() != ZQPAR::PARAMS_T) return nullptr;
          ZQPAR::Params* found = static_cast<ZQPAR::ParamsValue*>(value.get())->GetValue();
          if (found == nullptr) return nullptr;
          // The local value gives up its reference on return, so the caller's has to be taken
          // before that.
          found->AddRef();
          *out = found;
          return found;
        }
        if (!create) return nullptr;
        SdkPtr<ZQPAR::ParamsValue> created;
        ZQPAR::CreateValue(static_cast<ZQPAR::Params*>(nullptr), created.Receive());
        parent->SetValue(name, created.get());
        if (std::wcscmp(name, kWrapperValue) == 0) {
          SdkPtr<ZQPAR::BoolValue> notMandatory;
          ZQPAR::CreateValue(false, notMandatory.Receive());
          parent->SetValue(kWrapperMandatory, notMandatory.get());
        }
        ZQPAR::Params* params = created->GetValue();
        // The parent holds the new value through its own reference; this one is the caller's. *out
        // is written after the steps that can raise an SDK error, so such an error leaves it
        // untouched.
        params->AddRef();
        *out = params;
        return params;
      });
}

void RecStringToString16(string16_t& target, const cRecString& source) {
  // Copies by length rather than up to a terminator.
  target.assign(source.c_str(), source.length());
}

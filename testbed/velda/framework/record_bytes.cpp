/*
 * Turns a record into a flat run of bytes and back by walking the field descriptors found through
 * its serid. Writer and Reader visit the fields in the same order and sort them with the same
 * KindOf; the bytes carry no field names or tags, so a change to one side needs its match in the
 * other. A record is its serid followed by its fields: bases and nested records are written in
 * place without a serid, held records with their own. Static initialization installs the root's
 * two record operations, which end in SerializeRecord and DeserializeRecord.
 */
#include "testbed/velda/framework/record_bytes.h"

#include <cstring>

#include "common/records/rec_string.h"
#include "common/records/rec_vector.h"
#include "common/records/ser_descriptor.h"
#include "common/records/ser_obj.h"
#include "common/records/ser_vector_ops.h"
#include "common/records/serializable.h"
#include "testbed/velda/framework/root.h"

namespace velda::testbed {
namespace {

enum class Kind { kSimple, kRecString, kByteVector, kOtherVector, kHolder, kNested, kBase, kUnsupported };

using Bytes = cVector<unsigned char>;

// Flags are tested before the type, because the type alone does not tell how a member is stored:
// the byte type with the vector flag is a vector, not a simple value. The size checks guard the
// casts made later; a holder or plain vector of another size becomes kUnsupported, which both
// walks answer with kErrNotImplemented.
Kind KindOf(const cSerFieldDesc& field) {
  if (field.flags & kSerFlagBase) return Kind::kBase;
  if (field.flags & kSerFlagVector) {
    const bool bytes = field.type == kSerTypeByte && !(field.flags & kSerFlagPointer);
    // With vectorOps the member is reached only through them, so its size does not matter; without
    // them it must have the layout of Bytes.
    if (bytes && (field.vectorOps != nullptr || field.size == sizeof(Bytes))) return Kind::kByteVector;
    return !(field.flags & kSerFlagPointer) && field.size == sizeof(Bytes) ? Kind::kOtherVector : Kind::kUnsupported;
  }
  if (field.flags & kSerFlagPointer) return field.size == sizeof(cSerObj<>) ? Kind::kHolder : Kind::kUnsupported;
  if (field.type == kSerTypeRecString) return Kind::kRecString;
  // Above the simple range the type is itself the serid of the nested record, and DescriptorOf is
  // called with it.
  if (field.type > kSerTypeMaxSimple) return Kind::kNested;
  if (field.type == kSerTypeString16) return Kind::kUnsupported;
  return field.size != 0 ? Kind::kSimple : Kind::kUnsupported;
}

// A lookup that fails answers its own result, and one that answers success
// with nothing kErrUnexpected: only a record type truly unknown reads as
// "not found", which callers take for an object that is not there.
result_t DescriptorOf(uint32_t serid, const cSerDescriptor** descriptor) {
  *descriptor = nullptr;
  const result_t r = qvr::records::FindDescriptor(serid, descriptor);
  if (Failed(r)) return r;
  return *descriptor != nullptr ? kOk : kErrUnexpected;
}

uint32_t ByteVectorSize(const cSerFieldDesc& field, const void* member) {
  if (field.vectorOps) return static_cast<const cSerVectorOps*>(field.vectorOps)->size(member);
  return static_cast<const Bytes*>(member)->size();
}
// Writer asks for this only when the size is not 0, so element 0 exists.
const unsigned char* ByteVectorData(const cSerFieldDesc& field, const void* member) {
  if (field.vectorOps)
    return static_cast<const unsigned char*>(
        static_cast<const cSerVectorOps*>(field.vectorOps)->at(const_cast<void*>(member), 0));
  return static_cast<const Bytes*>(member)->begin();
}
// Replaces the old content. A failure can leave the member cleared or partly filled, which is
// acceptable because Reader::Record then destroys the whole record.
result_t SetByteVector(const cSerFieldDesc& field, void* member, const unsigned char* data, uint32_t size) {
  if (field.vectorOps) {
    auto* ops = static_cast<const cSerVectorOps*>(field.vectorOps);
    result_t r = ops->resize(member, size);
    if (Failed(r)) return r;
    if (size) std::memcpy(ops->at(member, 0), data, size);
    return kOk;
  }
  auto* vector = static_cast<Bytes*>(member);
  vector->clear();
  if (vector->reserve(size) < 0) return kErrOutOfMemory;
  for (uint32_t i = 0; i < size; ++i)
    if (!vector->push_back(&data[i])) return kErrOutOfMemory;
  return kOk;
}

class Writer {
 public:
  explicit Writer(std::string& out) : m_out(out) {}
  // Written in memory order, little-endian on Windows: 1 becomes 01 00 00 00.
  void Word(uint32_t value) { Raw(&value, sizeof value); }
  void Raw(const void* data, size_t size) { m_out.append(static_cast<const char*>(data), size); }

  result_t Record(const cSerializable* record) {
    const cSerDescriptor* descriptor = nullptr;
    // Looked up before the serid is written, so an unknown type adds nothing to the output.
    const result_t found = DescriptorOf(record->GetSerId(), &descriptor);
    if (Failed(found)) return found;
    Word(record->GetSerId());
    return Fields(reinterpret_cast<const char*>(record), *descriptor);
  }

  // Offsets count from the start of the object the descriptor describes, so a base or nested
  // record recurses with its own member address as the new base. The first failure ends the walk
  // and leaves partial output behind.
  result_t Fields(const char* base, const cSerDescriptor& descriptor) {
    for (const cSerFieldDesc* field = descriptor.fields; field && !field->IsEnd(); ++field) {
      const char* member = base + field->offset;
      result_t r = kOk;
      switch (KindOf(*field)) {
        case Kind::kBase:
        case Kind::kNested: {
          const cSerDescriptor* nested = nullptr;
          r = DescriptorOf(field->type, &nested);
          if (Succeeded(r)) r = Fields(member, *nested);
          break;
        }
        case Kind::kSimple:
          // No length is written; Reader takes the same size from the descriptor.
          Raw(member, field->size);
          break;
        case Kind::kRecString: {
          const auto& text = *reinterpret_cast<const cRecString*>(member);
          // The length counts wchar_t units without a terminator: "ab" is the word 2 and then 4
          // bytes.
          Word(text.length());
          Raw(text.c_str(), text.length() * sizeof(wchar_t));
          break;
        }
        case Kind::kByteVector: {
          const uint32_t size = ByteVectorSize(*field, member);
          Word(size);
          if (size) Raw(ByteVectorData(*field, member), size);
          break;
        }
        case Kind::kOtherVector: {
          // Only an empty one: the form has no element layout for them.
          const uint32_t used = reinterpret_cast<const tMemChunkT<unsigned char>*>(member)->m_used;
          if (used != 0) return kErrNotImplemented;
          Word(0);
          break;
        }
        case Kind::kHolder: {
          // The field does not fix the type of a held record, so Record writes its serid too. An
          // empty holder is the single word 0.
          const cSerializable* held = reinterpret_cast<const cSerObj<>*>(member)->get();
          if (held)
            r = Record(held);
          else
            Word(0);
          break;
        }
        default:
          r = kErrNotImplemented;
      }
      if (Failed(r)) return r;
    }
    return kOk;
  }

 private:
  std::string& m_out;
};

class Reader {
 public:
  // Reads from the caller's bytes without copying them, so they must outlive the reader. m_left is
  // what remains from m_at on, and a failed read moves neither.
  Reader(const void* bytes, uint32_t count) : m_at(static_cast<const unsigned char*>(bytes)), m_left(count) {}
  bool Done() const { return m_left == 0; }

  bool Word(uint32_t* value) { return Raw(value, sizeof *value); }
  bool Raw(void* out, size_t size) {
    if (size > m_left) return false;
    if (size) std::memcpy(out, m_at, size);
    m_at += size;
    m_left -= static_cast<uint32_t>(size);
    return true;
  }
  // Null means too few bytes remain. A size of 0 still gives a pointer, because the callers have
  // read a length word first and m_at is therefore not null.
  const unsigned char* Take(uint32_t size) {
    if (size > m_left) return nullptr;
    const unsigned char* at = m_at;
    m_at += size;
    m_left -= size;
    return at;
  }

  // A new record of the serid the bytes name, filled from them.
  result_t Record(cSerializable** out) {
    uint32_t serid = 0;
    if (!Word(&serid)) return kErrInvalidArgument;
    const cSerDescriptor* descriptor = nullptr;
    const result_t found = DescriptorOf(serid, &descriptor);
    if (Failed(found)) return found;
    cSerializable* record = nullptr;
    result_t r = qvr::records::CreateRecord(serid, &record);
    if (Failed(r) || !record) return Failed(r) ? r : kErrOutOfMemory;
    r = Fields(reinterpret_cast<char*>(record), *descriptor);
    // A half-filled record never reaches the caller: it is destroyed here and out stays untouched.
    if (Failed(r)) {
      qvr::records::DestroyRecord(record);
      return r;
    }
    *out = record;
    return kOk;
  }

  result_t Fields(char* base, const cSerDescriptor& descriptor) {
    for (const cSerFieldDesc* field = descriptor.fields; field && !field->IsEnd(); ++field) {
      char* member = base + field->offset;
      result_t r = kOk;
      switch (KindOf(*field)) {
        case Kind::kBase:
        case Kind::kNested: {
          const cSerDescriptor* nested = nullptr;
          r = DescriptorOf(field->type, &nested);
          if (Succeeded(r)) r = Fields(member, *nested);
          break;
        }
        case Kind::kSimple:
          r = Raw(member, field->size) ? kOk : kErrInvalidArgument;
          break;
        case Kind::kRecString: {
          uint32_t length = 0;
          // Dividing what is left, not multiplying the length, keeps the check from wrapping: a
          // length of 0x80000001 doubled in 32 bits would be 2 and pass Take.
          const unsigned char* units = Word(&length) && length <= m_left / sizeof(wchar_t)
                                           ? Take(length * static_cast<uint32_t>(sizeof(wchar_t)))
                                           : nullptr;
          if (!units) return kErrInvalidArgument;
          // The units in the bytes have no terminator, while assign is given only a pointer, so
          // the text goes through a wstring that adds one.
          std::wstring text(reinterpret_cast<const wchar_t*>(units), length);
          auto* string = reinterpret_cast<cRecString*>(member);
          string->assign(text.c_str());
          if (string->length() != text.size()) r = kErrOutOfMemory;
          break;
        }
        case Kind::kByteVector: {
          uint32_t size = 0;
          const unsigned char* data = Word(&size) ? Take(size) : nullptr;
          r = data ? SetByteVector(*field, member, data, size) : kErrInvalidArgument;
          break;
        }
        case Kind::kOtherVector: {
          uint32_t count = 0;
          if (!Word(&count)) return kErrInvalidArgument;
          if (count != 0) return kErrNotImplemented;
          // A count of 0 leaves the member as the new record was created, which matches the bytes
          // only if it starts out empty.
          if (reinterpret_cast<tMemChunkT<unsigned char>*>(member)->m_used != 0) return kErrNotImplemented;
          break;
        }
        case Kind::kHolder: {
          uint32_t serid = 0;
          // The serid is read once to see whether a record follows, then the position goes back,
          // because Record reads the serid itself.
          const unsigned char* mark = m_at;
          const uint32_t left = m_left;
          if (!Word(&serid)) return kErrInvalidArgument;
          auto* holder = reinterpret_cast<cSerObj<>*>(member);
          // Drops whatever the new record was created with, so that a 0 in the bytes gives an
          // empty holder.
          holder->Clear();
          if (serid == 0) break;
          m_at = mark;
          m_left = left;
          cSerializable* held = nullptr;
          r = Record(&held);
          if (Succeeded(r)) holder->m_ptr = held;
          break;
        }
        default:
          r = kErrNotImplemented;
      }
      if (Failed(r)) return r;
    }
    return kOk;
  }

 private:
  const unsigned char* m_at;
  uint32_t m_left;
};

result_t RootSerialize(Root&, const cSerializable* record, uint32_t serid, void* buffer, uint32_t size,
                       uint32_t* outSize, uint32_t) {
  if (!record || (!buffer && !outSize)) return kErrInvalidArgument;
  // 0xFFFFFFFF accepts a record of any type; another value must match the record's own serid.
  if (serid != 0xFFFFFFFFu && serid != record->GetSerId()) return kErrInvalidArgument;
  std::string bytes;
  const result_t r = SerializeRecord(record, &bytes);
  if (Failed(r)) return r;
  // Set before the buffer is looked at, so both a size query with a null buffer and a failed call
  // learn the need: for 12 bytes and a size of 8, outSize gets 12 and the buffer is not written.
  if (outSize) *outSize = static_cast<uint32_t>(bytes.size());
  if (!buffer) return kOk;
  if (size < bytes.size()) return kErrBufferTooSmall;
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return kOk;
}

result_t RootDeserialize(Root&, cSerializable** inOut, const void* bytes, uint32_t count, uint32_t) {
  return DeserializeRecord(inOut, bytes, count);
}

// The comma expression exists for its two assignments, which run as this constant is initialized;
// the value true is just what is left over.
const bool kRegistered =
    (RootOps().recordDeserialize = &RootDeserialize, RootOps().recordSerialize = &RootSerialize, true);

}  // namespace

result_t SerializeRecord(const cSerializable* record, std::string* out) {
  if (!record || !out) return kErrInvalidArgument;
  // Built in a local string, so a failure part way leaves out as it was.
  std::string bytes;
  Writer writer(bytes);
  result_t r = writer.Record(record);
  if (Failed(r)) return r;
  *out = bytes;
  return kOk;
}

// With a null *inOut the caller receives the new record; otherwise the existing object keeps its
// address and takes over the content through Assign. The bytes are read in full first, so
// malformed input changes neither.
result_t DeserializeRecord(cSerializable** inOut, const void* bytes, uint32_t count) {
  if (!inOut || (!bytes && count)) return kErrInvalidArgument;
  Reader reader(bytes, count);
  cSerializable* rebuilt = nullptr;
  result_t r = reader.Record(&rebuilt);
  if (Failed(r)) return r;
  // Bytes left over after a complete record make the whole input invalid.
  if (!reader.Done()) {
    qvr::records::DestroyRecord(rebuilt);
    return kErrInvalidArgument;
  }
  if (!*inOut) {
    *inOut = rebuilt;
    return kOk;
  }
  r = (*inOut)->Assign(rebuilt, false, false);
  // The rebuilt record was only a source for Assign and is destroyed whether or not that
  // succeeded.
  qvr::records::DestroyRecord(rebuilt);
  return r;
}

}  // namespace velda::testbed

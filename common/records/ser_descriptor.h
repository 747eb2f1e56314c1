// Serializable descriptors: how the framework knows a record type. A
// descriptor gives the serid, the declared size, a table with one entry per
// member in memory order (base levels first) and a factory that constructs,
// creates, destroys and assigns records of the type. The layouts of
// cSerDescriptor and cSerFieldDesc are shared with the framework.
//
// Field tables are static data, built once per record type with the SER_*
// macros below, from offsetof:
//
//   const cSerFieldDesc kGnxFields[] = {
//       SER_FIELD(cGnxProxySettings, m_portType, 0xE, kSerFlagOwnTable, "PortType"),
//       SER_FIELD(cGnxProxySettings, m_address, kSerTypeRecString, kSerFlagOwnTable, "Address"),
//       SER_END(),
//   };
//   tSerObjFactory<cGnxProxySettings> g_gnxFactory;
//   const cSerDescriptor kGnxDescriptor = SER_DESCRIPTOR(cGnxProxySettings, kGnxFields, g_gnxFactory);
//
// Everything here is immutable after module initialisation and may be read
// from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "common/records/framework_services.h"

class cSerializable;

// Serid of the record base, on which every record is based.
constexpr uint32_t kSerIdBase = 0xFFFFFFFF;
// Type ids up to this value are simple framework types, never serids.
constexpr uint32_t kSerTypeMaxSimple = 0x42;

// Simple type ids the record code itself refers to.
constexpr uint32_t kSerTypeByte = 2;
constexpr uint32_t kSerTypeDword = 0xE;
constexpr uint32_t kSerTypeQword = 5;
constexpr uint32_t kSerTypeBinary = 0x30;
constexpr uint32_t kSerTypeNarrowText = 9;
constexpr uint32_t kSerTypeWideText = 0xA;
constexpr uint32_t kSerTypeRecString = 0x38;
constexpr uint32_t kSerTypeString16 = 0x40;

// Field entry flags.
constexpr uint32_t kSerFlagPointer = 0x10;        // member (or each element) points to a heap record
constexpr uint32_t kSerFlagVector = 0x20;         // member is a cVector of the entry's type
constexpr uint32_t kSerFlagKey = 0x40;            // member is the record's key
constexpr uint32_t kSerFlagBase = 0x80;           // entry stands for a base level
constexpr uint32_t kSerFlagStreamVector = 0x100;  // vector of a simple type converted as raw bytes
constexpr uint32_t kSerFlagNotCounted = 0x800;    // skipped by field ordinals
constexpr uint32_t kSerFlagOwnTable = 0x20000000; // plain entries of the connector's own tables
constexpr uint32_t kSerFlagEnd = 0xFFFFFFFF;      // end marker

// One field entry: nine 32-bit members.
struct cSerFieldDesc {
  uint32_t type;          // simple type id, or serid of a nested record
  const char* name;       // null or empty: no name
  uint32_t flags;
  uint32_t offset;        // from the start of the record
  uint32_t size;          // bytes of the member (the vector object for vectors)
  uint32_t reserved1;
  uint32_t reserved2;
  const void* vectorOps;  // byte-vector operations, null elsewhere
  uint32_t reserved3;

  bool IsEnd() const { return flags == kSerFlagEnd; }
  bool HasName() const { return name != nullptr && name[0] != '\0'; }
};
static_assert(sizeof(cSerFieldDesc) == 36, "field entries are shared with the framework");

// The factory of a descriptor. Slot order is shared with the framework; the
// factories are static objects, never deleted through this interface.
class cSerObjFactory {
 public:
  // 0: a default record in place (null source) or a copy of the source; returns it.
  virtual cSerializable* Construct(void* memory, const cSerializable* source) = 0;
  // 1: a default record on the framework root heap, or null.
  virtual cSerializable* Create() = 0;
  // 2: the record's members released in place; the memory stays.
  virtual void Destroy(cSerializable* record) = 0;
  // 3: every member copied from source to destination, without a type check.
  virtual void Assign(const cSerializable* source, cSerializable* destination) = 0;
  // 4: query slot; no factory of ours answers anything but false.
  virtual bool Query() = 0;

 protected:
  ~cSerObjFactory() = default;
};

class cSerDescriptor {
 public:
  uint32_t serid;
  uint32_t reserved;  // 0
  uint32_t size;      // the record's declared size
  const cSerFieldDesc* fields;
  cSerObjFactory* factory;
};
static_assert(sizeof(cSerDescriptor) == 20, "descriptors are shared with the framework");

// The factory of one record type T (declared with SER_RECORD): construction
// by T's constructors, creation on the framework root heap, destruction of
// the members by T's destructor, assignment by T's copy assignment.
template <class T>
class tSerObjFactory : public cSerObjFactory {
 public:
  cSerializable* Construct(void* memory, const cSerializable* source) override {
    if (source != nullptr) return new (memory) T(static_cast<const T&>(*source));
    return new (memory) T();
  }
  cSerializable* Create() override {
    void* block = nullptr;
    if (qvr::records::HeapAlloc(&block, sizeof(T)) < 0 || block == nullptr) return nullptr;
    return Construct(block, nullptr);
  }
  void Destroy(cSerializable* record) override { static_cast<T*>(record)->~T(); }
  void Assign(const cSerializable* source, cSerializable* destination) override {
    *static_cast<T*>(destination) = static_cast<const T&>(*source);
  }
  bool Query() override { return false; }
};

// Field entry of member `member` of record type Rec.
#define SER_FIELD(Rec, member, type, flags, name) \
  SER_FIELD_OPS(Rec, member, type, flags, name, nullptr)
// The same with a vector operations table.
#define SER_FIELD_OPS(Rec, member, type, flags, name, ops)                               \
  ::cSerFieldDesc {                                                                      \
    (type), (name), (flags), static_cast<uint32_t>(offsetof(Rec, member)),               \
        static_cast<uint32_t>(sizeof(static_cast<Rec*>(nullptr)->member)), 0, 0, (ops), 0 \
  }
// Entry of the base level Base of record type Rec (single inheritance puts it first).
#define SER_BASE(Rec, Base) \
  ::cSerFieldDesc { Base::eSerId, nullptr, kSerFlagBase, 0, static_cast<uint32_t>(sizeof(Base)), 0, 0, nullptr, 0 }
// End marker of a table.
#define SER_END() \
  ::cSerFieldDesc { 0, nullptr, kSerFlagEnd, 0, 0, 0, 0, nullptr, 0 }
// Descriptor of record type Rec over its table and factory object.
#define SER_DESCRIPTOR(Rec, table, factory) \
  ::cSerDescriptor { Rec::eSerId, 0, static_cast<uint32_t>(sizeof(Rec)), (table), &(factory) }

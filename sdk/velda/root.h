// The framework root's own interface. The root is the process's framework
// object: its own table also serves as the function registry (functions are
// found by plug-in id and function id), and its object-system interface is
// the framework heap. The connector reaches it through `g_root`.
//
// Slots are C++ virtual functions in slot order with the slot number beside
// each; reserved slots keep the numbering exact. The object passed first is
// `this`. Threading: callable from any thread.
#pragma once

#include <cstdint>

#include "sdk/velda/object.h"

// Record types of the record model; only their addresses cross here.
class cSerializable;
class cSerDescriptor;

namespace velda {

// One row of an import table: the address of a function-pointer variable and
// the function it receives. A table ends with an all-zero row.
struct ImportEntry {
  void* variable;  // address of the function-pointer variable
  uint32_t pluginId;
  uint32_t functionId;
};
static_assert(sizeof(ImportEntry) == 12, "an import row is three 32-bit words");

// Reserved slots are named RootReservedN so they never meet the
// object-system interface's names in a class that implements both (one
// override would then fill two slots). Other own interfaces do the same.
class IRoot : public IObject {
 public:
  virtual result_t RootReserved0() = 0;  // 0
  virtual result_t RootReserved1() = 0;  // 1
  virtual result_t RootReserved2() = 0;  // 2
  // 3: finds or registers a custom property id by name and type.
  virtual result_t RegisterCustomPropertyId(uint32_t* outId, const char* name, uint32_t type) = 0;
  virtual result_t RootReserved4() = 0;   // 4
  virtual result_t RootReserved5() = 0;   // 5
  virtual result_t RootReserved6() = 0;   // 6
  virtual result_t RootReserved7() = 0;   // 7
  virtual result_t RootReserved8() = 0;   // 8
  virtual result_t RootReserved9() = 0;   // 9
  virtual result_t RootReserved10() = 0;  // 10
  virtual result_t RootReserved11() = 0;  // 11
  virtual result_t RootReserved12() = 0;  // 12
  // 13: resolves an import table (first argument 0, flags 2 from the connector).
  virtual result_t ResolveImportTable(uint32_t* outResolved, const ImportEntry* table, uint32_t flags) = 0;
  // 14: resolves one function into the variable at `variable`.
  virtual result_t ResolveImportFunc(void* variable, uint32_t pluginId, uint32_t functionId, uint32_t flags) = 0;
  virtual result_t RootReserved15() = 0;  // 15
  virtual result_t RootReserved16() = 0;  // 16
  virtual result_t RootReserved17() = 0;  // 17
  virtual result_t RootReserved18() = 0;  // 18
  virtual result_t RootReserved19() = 0;  // 19
  virtual result_t RootReserved20() = 0;  // 20
  virtual result_t RootReserved21() = 0;  // 21
  virtual result_t RootReserved22() = 0;  // 22
  virtual result_t RootReserved23() = 0;  // 23
  virtual result_t RootReserved24() = 0;  // 24
  virtual result_t RootReserved25() = 0;  // 25
  virtual result_t RootReserved26() = 0;  // 26
  // 27, 28: register and unregister a serializable descriptor.
  virtual result_t RegisterSerializableDescriptor(const cSerDescriptor* descriptor) = 0;    // 27
  virtual result_t UnregisterSerializableDescriptor(const cSerDescriptor* descriptor) = 0;  // 28
  // 29-32: record services.
  virtual result_t FindSerializableDescriptor(const cSerDescriptor** out, uint32_t serid) = 0;  // 29
  virtual result_t RecordCreate(uint32_t serid, cSerializable** out) = 0;                      // 30
  virtual result_t RecordDestroy(cSerializable* record) = 0;                                   // 31
  // 32: a null *inOut receives a new copy of the source, else the source is assigned into it.
  virtual result_t RecordCopy(cSerializable** inOut, const cSerializable* source) = 0;
  // 33: the record's serialized bytes (serid all bits set: the record's
  // own). Without a buffer only *outSize is filled; a buffer smaller than
  // the bytes gets nothing and 0x80000044 (flags 3 from the connector).
  // The slot is the simulated framework's choice: the product's own slot
  // list does not name it.
  virtual result_t RecordSerialize(const cSerializable* record, uint32_t serid, void* buffer, uint32_t size,
                                   uint32_t* outSize, uint32_t flags) = 0;  // 33
  // 34: rebuilds a record from its serialized bytes (flags 0).
  virtual result_t RecordDeserialize(cSerializable** inOut, const void* bytes, uint32_t count, uint32_t flags) = 0;
  // 35: stores a record in a registry object (serid all bits set: the record's own).
  virtual result_t RecordStoreToRegistry(const cSerializable* record, uint32_t serid, IObject* registry,
                                         uint32_t flags) = 0;
  // 36: loads a record of a serid from a registry object.
  virtual result_t RecordLoadFromRegistry(cSerializable** inOut, IObject* registry, uint32_t flags,
                                          uint32_t serid) = 0;
  virtual result_t RootReserved37() = 0;  // 37
  virtual result_t RootReserved38() = 0;  // 38
  // 39: loads a plug-in by file name (name length in bytes, code page).
  virtual result_t LoadPlugin(uint32_t* outPluginId, const char* name, uint32_t length, int32_t codePage) = 0;

 protected:
  ~IRoot() = default;
};

static_assert(sizeof(IRoot) == sizeof(void*), "an interface is one table pointer");

}  // namespace velda

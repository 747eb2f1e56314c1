// The simulated framework's root: the one root object of the process, its
// own slots (custom property ids, import resolution through the function
// registry, plug-in loading), and the plain tables through which other parts
// of the framework answer the root slots they own (descriptor registry,
// record services, record store and load) and the root's messages.
//
// To answer a root slot from another source file, set its member of
// RootOps() from a static initialiser there; an unset member answers
// 0x80000043. Every root slot is recorded as "root.N" and can be forced.
//
// Threading: any thread; tables are guarded by the state lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/velda/root.h"
#include "testbed/velda/framework/object_base.h"

namespace velda::testbed {

class Root;

// The root slots answered elsewhere.
struct RootOperations {
  result_t (*registerDescriptor)(Root& root, const cSerDescriptor* descriptor) = nullptr;    // 27
  result_t (*unregisterDescriptor)(Root& root, const cSerDescriptor* descriptor) = nullptr;  // 28
  result_t (*findDescriptor)(Root& root, const cSerDescriptor** out, uint32_t serid) = nullptr;  // 29
  result_t (*recordCreate)(Root& root, uint32_t serid, cSerializable** out) = nullptr;           // 30
  result_t (*recordDestroy)(Root& root, cSerializable* record) = nullptr;                        // 31
  result_t (*recordCopy)(Root& root, cSerializable** inOut, const cSerializable* source) = nullptr;  // 32
  result_t (*recordSerialize)(Root& root, const cSerializable* record, uint32_t serid, void* buffer, uint32_t size,
                              uint32_t* outSize, uint32_t flags) = nullptr;  // 33
  result_t (*recordDeserialize)(Root& root, cSerializable** inOut, const void* bytes, uint32_t count,
                                uint32_t flags) = nullptr;  // 34
  result_t (*recordStore)(Root& root, const cSerializable* record, uint32_t serid, velda::IObject* registry,
                          uint32_t flags) = nullptr;  // 35
  result_t (*recordLoad)(Root& root, cSerializable** inOut, velda::IObject* registry, uint32_t flags,
                         uint32_t serid) = nullptr;  // 36
};
RootOperations& RootOps();

// Messages sent to the root (slot 28), by class and id (kAnyMessageId: every id).
constexpr uint32_t kAnyMessageId = 0xFFFFFFFFu;
using RootMessageFn = result_t (*)(Root& root, uint32_t msgClass, uint32_t msgId, velda::IObject* context,
                                   void* buffer, uint32_t* size);
struct RootMessageRegistrar {
  RootMessageRegistrar(uint32_t msgClass, uint32_t msgId, RootMessageFn handler);
};

class Root final : public Object<velda::IRoot> {
 public:
  Root();

  // The remote API table the root's "cpnVELDA_REMOTE_API" property points at.
  void SetRemoteApi(const void* api);
  void RemoveRemoteApi();
  uint32_t CustomPropertyId(const std::string& name);  // 0 when not registered

  // Plug-ins.
  void AddKnownPlugin(const std::string& name);
  std::vector<std::string> LoadedPlugins();

  void Reset();

  // --- the root's own interface ---
  result_t RootReserved0() override;
  result_t RootReserved1() override;
  result_t RootReserved2() override;
  result_t RegisterCustomPropertyId(uint32_t* outId, const char* name, uint32_t type) override;
  result_t RootReserved4() override;
  result_t RootReserved5() override;
  result_t RootReserved6() override;
  result_t RootReserved7() override;
  result_t RootReserved8() override;
  result_t RootReserved9() override;
  result_t RootReserved10() override;
  result_t RootReserved11() override;
  result_t RootReserved12() override;
  result_t ResolveImportTable(uint32_t* outResolved, const velda::ImportEntry* table, uint32_t flags) override;
  result_t ResolveImportFunc(void* variable, uint32_t pluginId, uint32_t functionId, uint32_t flags) override;
  result_t RootReserved15() override;
  result_t RootReserved16() override;
  result_t RootReserved17() override;
  result_t RootReserved18() override;
  result_t RootReserved19() override;
  result_t RootReserved20() override;
  result_t RootReserved21() override;
  result_t RootReserved22() override;
  result_t RootReserved23() override;
  result_t RootReserved24() override;
  result_t RootReserved25() override;
  result_t RootReserved26() override;
  result_t RegisterSerializableDescriptor(const cSerDescriptor* descriptor) override;
  result_t UnregisterSerializableDescriptor(const cSerDescriptor* descriptor) override;
  result_t FindSerializableDescriptor(const cSerDescriptor** out, uint32_t serid) override;
  result_t RecordCreate(uint32_t serid, cSerializable** out) override;
  result_t RecordDestroy(cSerializable* record) override;
  result_t RecordCopy(cSerializable** inOut, const cSerializable* source) override;
  result_t RecordSerialize(const cSerializable* record, uint32_t serid, void* buffer, uint32_t size, uint32_t* outSize,
                           uint32_t flags) override;
  result_t RecordDeserialize(cSerializable** inOut, const void* bytes, uint32_t count, uint32_t flags) override;
  result_t RecordStoreToRegistry(const cSerializable* record, uint32_t serid, velda::IObject* registry,
                                 uint32_t flags) override;
  result_t RecordLoadFromRegistry(cSerializable** inOut, velda::IObject* registry, uint32_t flags,
                                  uint32_t serid) override;
  result_t RootReserved37() override;
  result_t RootReserved38() override;
  result_t LoadPlugin(uint32_t* outPluginId, const char* name, uint32_t length, int32_t codePage) override;

 protected:
  result_t OnMessage(uint32_t msgClass, uint32_t msgId, velda::IObject* context, void* buffer,
                     uint32_t* size) override;

 private:
  bool EnterRoot(int slot, std::initializer_list<uint32_t> args, result_t* forced, const std::string& text = "");
  result_t ReservedRootSlot(int slot);
  result_t FindOrAddCustomProperty(const char* name, uint32_t type, uint32_t* outId);

  struct CustomProperty {
    std::string name;
    uint32_t type;
    uint32_t id;
  };
  std::vector<CustomProperty> customProperties_;
  std::vector<std::string> knownPlugins_;
  std::vector<std::string> loadedPlugins_;
  const void* remoteApi_ = nullptr;
};

// The process's root, created on first use and never destroyed.
Root& TheRoot();

}  // namespace velda::testbed

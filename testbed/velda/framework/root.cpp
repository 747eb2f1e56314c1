/*
 * Answers the calls made on the process's root object. A slot method first passes through
 * EnterCall, where a forced result ends the call, and then checks its arguments and does its work.
 * Property ids, imports and plug-ins are handled here, while descriptor and record slots go on to
 * the function pointers in RootOps and messages go to a table filled by registrars. Both tables
 * are function-local statics, so static initialisers in other source files can fill them in any
 * order. Reset restores the plug-in lists and the remote API property but keeps the property ids
 * already given out.
 */
#include "testbed/velda/framework/root.h"

#include <windows.h>

#include <cstring>

#include "common/records/ser_descriptor.h"
#include "sdk/velda/ids.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/functions.h"

namespace velda::testbed {
namespace {

struct MessageEntry {
  uint32_t msgClass;
  uint32_t msgId;
  RootMessageFn handler;
};

// The vector is allocated once and never freed, so it stays usable while other statics are being
// destroyed. Callers hold the state lock while they use the reference.
std::vector<MessageEntry>& MessageHandlers() {
  static auto* handlers = new std::vector<MessageEntry>;
  return *handlers;
}

// Compares without regard to case, so "PXSTUB.VXL" matches "pxstub.vxl".
bool SameName(const std::string& a, const std::string& b) { return ::lstrcmpiA(a.c_str(), b.c_str()) == 0; }

const char kDefaultPlugin[] = "pxstub.vxl";

}  // namespace

RootOperations& RootOps() {
  static RootOperations ops;
  return ops;
}

RootMessageRegistrar::RootMessageRegistrar(uint32_t msgClass, uint32_t msgId, RootMessageFn handler) {
  StateGuard guard(StateLock());
  MessageHandlers().push_back(MessageEntry{msgClass, msgId, handler});
}

Root& TheRoot() {
  static Root* root = new Root;
  return *root;
}

Root::Root() : Object(nullptr, 0, 0) {
  knownPlugins_.push_back(kDefaultPlugin);
}

// Returns true when the slot must stop at once and return the value placed in forced; that value
// is to be read only in this case.
bool Root::EnterRoot(int slot, std::initializer_list<uint32_t> args, result_t* forced, const std::string& text) {
  return EnterCall(RootOp(slot), Self(), args, text, forced);
}

result_t Root::ReservedRootSlot(int slot) {
  result_t forced;
  if (EnterRoot(slot, {}, &forced)) return forced;
  return kErrNotImplemented;
}

void Root::SetRemoteApi(const void* api) {
  // The lock is taken again inside FindOrAddCustomProperty, and Reset already holds it when it
  // calls this method. The state lock must therefore allow the same thread to enter it more than
  // once.
  StateGuard guard(StateLock());
  // Kept apart from the property so that Reset can publish the same table again after clearing all
  // properties.
  remoteApi_ = api;
  uint32_t id = 0;
  FindOrAddCustomProperty(kRemoteApiPropertyName, kRemoteApiPropertyType, &id);
  // The property's value is the pointer itself, not the table: 8 bytes in a 64-bit process, 4 in a
  // 32-bit one. The table must outlive the property.
  SetProperty(id, &api, sizeof api);
}

// Removes the property's value only. The id stays registered and remoteApi_ keeps its pointer, so
// a later Reset brings the property back.
void Root::RemoveRemoteApi() {
  StateGuard guard(StateLock());
  RemoveProperty(CustomPropertyId(kRemoteApiPropertyName));
}

uint32_t Root::CustomPropertyId(const std::string& name) {
  StateGuard guard(StateLock());
  for (const CustomProperty& p : customProperties_)
    if (p.name == name) return p.id;
  return 0;
}

void Root::AddKnownPlugin(const std::string& name) {
  StateGuard guard(StateLock());
  knownPlugins_.push_back(name);
}

std::vector<std::string> Root::LoadedPlugins() {
  StateGuard guard(StateLock());
  return loadedPlugins_;
}

void Root::Reset() {
  StateGuard guard(StateLock());
  // Must come before SetRemoteApi below, or the property just restored would be cleared again.
  // customProperties_ is left alone, so ids that callers already hold keep their meaning.
  ClearProperties();
  TraceLevelSet(kTraceLevelSetOp, 0xFFFFFFFFu, 0);
  // Leaves exactly one known plug-in, the default, and drops the names added through
  // AddKnownPlugin.
  knownPlugins_.assign(1, kDefaultPlugin);
  loadedPlugins_.clear();
  if (remoteApi_) SetRemoteApi(remoteApi_);
}

// --- own slots ---

result_t Root::RegisterCustomPropertyId(uint32_t* outId, const char* name, uint32_t type) {
  result_t forced;
  // A null name is replaced before the call because a std::string cannot be built from a null
  // pointer.
  if (EnterRoot(3, {type}, &forced, name ? name : "")) return forced;
  if (!outId || !name || !*name) return kErrInvalidArgument;
  return FindOrAddCustomProperty(name, type, outId);
}

// Registering the same name and type again gives the id from the first time. The same name with
// another type fails and leaves outId unwritten.
result_t Root::FindOrAddCustomProperty(const char* name, uint32_t type, uint32_t* outId) {
  StateGuard guard(StateLock());
  for (const CustomProperty& p : customProperties_) {
    if (p.name != name) continue;
    if (p.type != type) return kErrInvalidType;
    *outId = p.id;
    return kOk;
  }
  // The id joins bit 30, the type's masked bits and a running number that starts at 1. With masked
  // type bits of 0, the third name gets 0x40000003. Bit 30 keeps an id from being 0, which
  // CustomPropertyId uses for an unknown name, and since entries are never removed the running
  // number does not repeat.
  uint32_t id = 0x40000000u | (type & kPropTypeMask) | static_cast<uint32_t>(customProperties_.size() + 1);
  customProperties_.push_back(CustomProperty{name, type, id});
  *outId = id;
  return kOk;
}

result_t Root::ResolveImportTable(uint32_t* outResolved, const velda::ImportEntry* table, uint32_t flags) {
  result_t forced;
  if (EnterRoot(13, {flags}, &forced)) return forced;
  if (!table) return kErrInvalidArgument;
  uint32_t resolved = 0;
  // The table ends at a row whose three fields are all zero; a caller that omits this row makes
  // the loop run past its table.
  for (const velda::ImportEntry* row = table; row->variable || row->pluginId || row->functionId; ++row) {
    // A row with ids but no variable is an error, not the end. If it is the third row, the first
    // two variables have already been written and outResolved is left as it was.
    if (!row->variable) return kErrInvalidArgument;
    *static_cast<void**>(row->variable) = ResolveFunction(row->pluginId, row->functionId);
    // Counts the rows written, whatever ResolveFunction returned for them.
    ++resolved;
  }
  if (outResolved) *outResolved = resolved;
  return kOk;
}

result_t Root::ResolveImportFunc(void* variable, uint32_t pluginId, uint32_t functionId, uint32_t flags) {
  result_t forced;
  // Enters the call with the variable's address as its object, where EnterRoot would pass the root
  // itself.
  if (EnterCall(RootOp(14), variable, {pluginId, functionId, flags}, "", &forced)) return forced;
  if (!variable) return kErrInvalidArgument;
  *static_cast<void**>(variable) = ResolveFunction(pluginId, functionId);
  return kOk;
}

result_t Root::LoadPlugin(uint32_t* outPluginId, const char* name, uint32_t length, int32_t codePage) {
  // Reads at most length characters and stops earlier at a zero, so the name needs no terminator.
  // A length of 5 on "pxstub.vxl" gives "pxstu", which does not match the default plug-in.
  std::string text = name ? std::string(name, strnlen(name, length)) : std::string();
  result_t forced;
  if (EnterRoot(39, {length, static_cast<uint32_t>(codePage)}, &forced, text)) return forced;
  if (!name || text.empty()) return kErrInvalidArgument;
  StateGuard guard(StateLock());
  for (size_t i = 0; i < knownPlugins_.size(); ++i) {
    if (!SameName(knownPlugins_[i], text)) continue;
    // Stores the caller's spelling, and a plug-in loaded twice is listed twice.
    loadedPlugins_.push_back(text);
    // The id is the position in the known list plus one: 1 for the default plug-in, 2 for the
    // first name added after it.
    if (outPluginId) *outPluginId = static_cast<uint32_t>(i + 1);
    return kOk;
  }
  return kErrNotFound;
}

// --- slots answered by other parts ---

#define QVR_ROOT_DISPATCH(slot, member, ...)            \
  result_t forced;                                      \
  if (EnterRoot(slot, {}, &forced)) return forced;      \
  auto handler = RootOps().member;                      \
  if (!handler) return kErrNotImplemented;              \
  return handler(*this, __VA_ARGS__)

// The descriptor slots record the descriptor's serid.
#define QVR_ROOT_DESCRIPTOR_DISPATCH(slot, member, descriptor)                            \
  result_t forced;                                                                        \
  if (EnterRoot(slot, {descriptor ? descriptor->serid : 0u}, &forced)) return forced;    \
  auto handler = RootOps().member;                                                        \
  if (!handler) return kErrNotImplemented;                                                \
  return handler(*this, descriptor)

result_t Root::RegisterSerializableDescriptor(const cSerDescriptor* descriptor) {
  // A null descriptor is entered with serid 0 and still passed on, so the handler has to deal with
  // null itself.
  QVR_ROOT_DESCRIPTOR_DISPATCH(27, registerDescriptor, descriptor);
}
result_t Root::UnregisterSerializableDescriptor(const cSerDescriptor* descriptor) {
  QVR_ROOT_DESCRIPTOR_DISPATCH(28, unregisterDescriptor, descriptor);
}

#undef QVR_ROOT_DESCRIPTOR_DISPATCH
result_t Root::FindSerializableDescriptor(const cSerDescriptor** out, uint32_t serid) {
  // The macro enters the call without the slot's arguments and then returns the handler's result
  // unchanged. Argument checks are left to the handler, which runs without a lock taken here.
  QVR_ROOT_DISPATCH(29, findDescriptor, out, serid);
}
result_t Root::RecordCreate(uint32_t serid, cSerializable** out) { QVR_ROOT_DISPATCH(30, recordCreate, serid, out); }
result_t Root::RecordDestroy(cSerializable* record) { QVR_ROOT_DISPATCH(31, recordDestroy, record); }
result_t Root::RecordCopy(cSerializable** inOut, const cSerializable* source) {
  QVR_ROOT_DISPATCH(32, recordCopy, inOut, source);
}
result_t Root::RecordSerialize(const cSerializable* record, uint32_t serid, void* buffer, uint32_t size,
                               uint32_t* outSize, uint32_t flags) {
  QVR_ROOT_DISPATCH(33, recordSerialize, record, serid, buffer, size, outSize, flags);
}
result_t Root::RecordDeserialize(cSerializable** inOut, const void* bytes, uint32_t count, uint32_t flags) {
  QVR_ROOT_DISPATCH(34, recordDeserialize, inOut, bytes, count, flags);
}
result_t Root::RecordStoreToRegistry(const cSerializable* record, uint32_t serid, velda::IObject* registry,
                                     uint32_t flags) {
  QVR_ROOT_DISPATCH(35, recordStore, record, serid, registry, flags);
}
result_t Root::RecordLoadFromRegistry(cSerializable** inOut, velda::IObject* registry, uint32_t flags,
                                      uint32_t serid) {
  QVR_ROOT_DISPATCH(36, recordLoad, inOut, registry, flags, serid);
}

#undef QVR_ROOT_DISPATCH

result_t Root::OnMessage(uint32_t msgClass, uint32_t msgId, velda::IObject* context, void* buffer, uint32_t* size) {
  RootMessageFn handler = nullptr;
  {
    StateGuard guard(StateLock());
    // The first match in order of registration wins, so an entry for kAnyMessageId hides later
    // entries of its class, even those with the exact id.
    for (const MessageEntry& e : MessageHandlers())
      if (e.msgClass == msgClass && (e.msgId == msgId || e.msgId == kAnyMessageId)) {
        handler = e.handler;
        break;
      }
  }
  if (!handler) return kErrNotImplemented;
  // Called after the guard above has ended, so this method does not keep the state lock while the
  // handler runs.
  return handler(*this, msgClass, msgId, context, buffer, size);
}

// --- reserved root slots ---

result_t Root::RootReserved0() { return ReservedRootSlot(0); }
result_t Root::RootReserved1() { return ReservedRootSlot(1); }
result_t Root::RootReserved2() { return ReservedRootSlot(2); }
result_t Root::RootReserved4() { return ReservedRootSlot(4); }
result_t Root::RootReserved5() { return ReservedRootSlot(5); }
result_t Root::RootReserved6() { return ReservedRootSlot(6); }
result_t Root::RootReserved7() { return ReservedRootSlot(7); }
result_t Root::RootReserved8() { return ReservedRootSlot(8); }
result_t Root::RootReserved9() { return ReservedRootSlot(9); }
result_t Root::RootReserved10() { return ReservedRootSlot(10); }
result_t Root::RootReserved11() { return ReservedRootSlot(11); }
result_t Root::RootReserved12() { return ReservedRootSlot(12); }
// Numbers 13 and 14 are the import slots above. The number passed on forms the operation name, so
// it must match the method's slot.
result_t Root::RootReserved15() { return ReservedRootSlot(15); }
result_t Root::RootReserved16() { return ReservedRootSlot(16); }
result_t Root::RootReserved17() { return ReservedRootSlot(17); }
result_t Root::RootReserved18() { return ReservedRootSlot(18); }
result_t Root::RootReserved19() { return ReservedRootSlot(19); }
result_t Root::RootReserved20() { return ReservedRootSlot(20); }
result_t Root::RootReserved21() { return ReservedRootSlot(21); }
result_t Root::RootReserved22() { return ReservedRootSlot(22); }
result_t Root::RootReserved23() { return ReservedRootSlot(23); }
result_t Root::RootReserved24() { return ReservedRootSlot(24); }
result_t Root::RootReserved25() { return ReservedRootSlot(25); }
result_t Root::RootReserved26() { return ReservedRootSlot(26); }
// Numbers 27 to 36 are the descriptor and record slots dispatched through RootOps, and 39 is
// LoadPlugin.
result_t Root::RootReserved37() { return ReservedRootSlot(37); }
result_t Root::RootReserved38() { return ReservedRootSlot(38); }

}  // namespace velda::testbed

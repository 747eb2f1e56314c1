/*
 * Keeps two maps from serid to descriptor and builds the record services on them. Lookup searches
 * both maps, and creating, destroying, copying and sizing a record begin with the descriptor it
 * returns, whose factory does the work on the object itself. Static initialisers put these
 * functions into the root's operations, bind the record code to the root and register the
 * type-size function. The state lock covers map access in the lookup and registration functions
 * and is released before a factory or a record is called.
 */
#include "testbed/velda/framework/record_services.h"

#include <map>
#include <sstream>

#include "common/records/framework_services.h"
#include "common/records/rec_string.h"
#include "common/records/ser_descriptor.h"
#include "common/records/serializable.h"
#include "ruk/basic_string.h"
#include "sdk/velda/ids.h"
#include "testbed/velda/framework/calls.h"
#include "testbed/velda/framework/functions.h"
#include "testbed/velda/framework/root.h"

namespace velda::testbed {
namespace {

// Descriptors registered through the root, forgotten between tests.
std::map<uint32_t, const cSerDescriptor*>& Registry() {
  // Created on first use, so static initialisers in other source files can register in whatever
  // order they run. The map is never deleted and so stays usable while statics are being
  // destroyed.
  static auto* registry = new std::map<uint32_t, const cSerDescriptor*>;
  return *registry;
}

// The product's own descriptors, for the life of the module.
std::map<uint32_t, const cSerDescriptor*>& ProductRegistry() {
  static auto* registry = new std::map<uint32_t, const cSerDescriptor*>;
  return *registry;
}

// The maps hold plain pointers, so a descriptor must outlive its registration. The result is used
// after the lock has been released.
const cSerDescriptor* Lookup(uint32_t serid) {
  StateGuard guard(StateLock());
  for (auto* registry : {&ProductRegistry(), &Registry()}) {
    auto it = registry->find(serid);
    if (it != registry->end()) return it->second;
  }
  return nullptr;
}

// Sizes of the simple types the record model names; the stand-in's choice
// beyond what the record code relies on.
struct SimpleSize {
  uint32_t type;
  uint32_t size;
};
// Each pair is a type id and its size in bytes; {5, 8} makes SimpleTypeSize(5) return 8.
constexpr SimpleSize kSimpleSizes[] = {
    {2, 1},  {3, 2},  {4, 4},  {5, 8},     {6, 1},     {7, 2},     {8, 4},     {0xB, 4},
    {0xD, 2}, {0xE, 4}, {0xF, 4}, {0x11, 4}, {0x12, 4}, {0x13, 8}, {0x1E, 16}, {0x20, 8},
    {0x3A, 16},
};
constexpr uint32_t kNoFixedSize = 0xFFFFFFFF;

// Clears the root's registrations and leaves the product map alone; those descriptors are entered
// by static initialisers, which do not run a second time.
void ForgetDescriptors() { Registry().clear(); }

void ReportDescriptors(std::vector<std::string>& problems) {
  for (const auto& entry : Registry()) {
    std::ostringstream text;
    // The serid appears in hex without a prefix: 0x2A reads "descriptor of serid 2a left
    // registered".
    text << "descriptor of serid " << std::hex << entry.first << " left registered";
    problems.push_back(text.str());
  }
}

const StateHooks kHooks(ForgetDescriptors, ReportDescriptors);

// The root's slots 27 to 32, and the framework's own record code bound to
// its own root, from the moment the module is loaded.
const bool kInstalled = [] {
  // The lambdas drop the Root argument because the maps are shared by the whole module, not held
  // per root.
  RootOperations& ops = RootOps();
  ops.registerDescriptor = [](Root&, const cSerDescriptor* d) { return RegisterDescriptor(d); };
  ops.unregisterDescriptor = [](Root&, const cSerDescriptor* d) { return UnregisterDescriptor(d); };
  ops.findDescriptor = [](Root&, const cSerDescriptor** out, uint32_t serid) { return FindDescriptor(out, serid); };
  ops.recordCreate = [](Root&, uint32_t serid, cSerializable** out) { return CreateRecord(serid, out); };
  ops.recordDestroy = [](Root&, cSerializable* record) { return DestroyRecord(record); };
  ops.recordCopy = [](Root&, cSerializable** inOut, const cSerializable* source) {
    return CopyRecord(inOut, source);
  };
  // Binding comes after the slots are filled, so code that reaches the root through the binding
  // finds them set.
  qvr::records::BindFramework(&TheRoot());
  return true;
}();

const FunctionRegistrar kTypeSize(kPluginCore, kFnSimpleTypeSize, &SimpleTypeSize);

}  // namespace

result_t RegisterDescriptor(const cSerDescriptor* descriptor) {
  if (descriptor == nullptr) return kErrInvalidArgument;
  StateGuard guard(StateLock());
  if (ProductRegistry().count(descriptor->serid) != 0) return kErrInvalidState;
  // emplace does not replace an existing entry, so registering the same descriptor twice also
  // fails.
  if (!Registry().emplace(descriptor->serid, descriptor).second) return kErrInvalidState;
  return kOk;
}

void RegisterProductDescriptor(const cSerDescriptor* descriptor) {
  StateGuard guard(StateLock());
  // Replaces an earlier entry of the same serid without an error, unlike RegisterDescriptor. The
  // descriptor must not be null.
  ProductRegistry()[descriptor->serid] = descriptor;
}

result_t UnregisterDescriptor(const cSerDescriptor* descriptor) {
  if (descriptor == nullptr) return kErrInvalidArgument;
  StateGuard guard(StateLock());
  auto it = Registry().find(descriptor->serid);
  // The pointer must match as well as the serid, so one descriptor cannot remove another that
  // holds its serid. Product descriptors are not searched and give kErrNotFound.
  if (it == Registry().end() || it->second != descriptor) return kErrNotFound;
  Registry().erase(it);
  return kOk;
}

result_t FindDescriptor(const cSerDescriptor** descriptor, uint32_t serid) {
  if (descriptor == nullptr) return kErrInvalidArgument;
  const cSerDescriptor* found = Lookup(serid);
  if (found == nullptr) return kErrNotFound;
  *descriptor = found;
  return kOk;
}

result_t CreateRecord(uint32_t serid, cSerializable** record) {
  if (record == nullptr) return kErrInvalidArgument;
  const cSerDescriptor* descriptor = Lookup(serid);
  if (descriptor == nullptr || descriptor->factory == nullptr) return kErrNotFound;
  cSerializable* created = descriptor->factory->Create();
  if (created == nullptr) return kErrOutOfMemory;
  *record = created;
  return kOk;
}

result_t DestroyRecord(cSerializable* record) {
  if (record == nullptr) return kErrInvalidArgument;
  // The type is read while the record is still alive; after the factory's Destroy it could no
  // longer be asked. When no descriptor or factory is found, the record is left as it was.
  const cSerDescriptor* descriptor = Lookup(record->GetSerId());
  if (descriptor == nullptr || descriptor->factory == nullptr) return kErrNotFound;
  descriptor->factory->Destroy(record);
  // Destroy ends the object but leaves its memory, which is returned here; the record must
  // therefore have come from the root heap.
  return qvr::records::HeapFree(record);
}

result_t CopyRecord(cSerializable** record, const cSerializable* source) {
  if (record == nullptr || source == nullptr) return kErrInvalidArgument;
  if (*record != nullptr) return (*record)->Assign(source, false, false);
  // A new copy takes the source's own type, so a derived record is copied whole even through a
  // base pointer.
  const cSerDescriptor* descriptor = Lookup(source->GetSerId());
  if (descriptor == nullptr || descriptor->factory == nullptr) return kErrNotFound;
  void* block = nullptr;
  const result_t allocated = qvr::records::HeapAlloc(&block, descriptor->size);
  if (Failed(allocated)) return allocated;
  // A forced success hands back no block: the copy has nowhere to go.
  if (block == nullptr) return kErrOutOfMemory;
  *record = descriptor->factory->Construct(block, source);
  return kOk;
}

uint32_t SimpleTypeSize(uint32_t typeId, uint32_t reserved) {
  // A planned result takes the place of the size and is returned bit for bit as an unsigned
  // number.
  result_t forced;
  if (EnterCall(FunctionOp(kPluginCore, kFnSimpleTypeSize), nullptr, {typeId, reserved}, "", &forced)) {
    return static_cast<uint32_t>(forced);
  }
  if (typeId == kSerTypeRecString) return sizeof(cRecString);
  if (typeId == kSerTypeString16) return sizeof(ruk::string16_t);
  for (const SimpleSize& simple : kSimpleSizes) {
    if (simple.type == typeId) return simple.size;
  }
  // Ids above the simple range are serids, so their size comes from the registered descriptor.
  if (typeId > kSerTypeMaxSimple) {
    if (const cSerDescriptor* descriptor = Lookup(typeId)) return descriptor->size;
  }
  return kNoFixedSize;
}

}  // namespace velda::testbed

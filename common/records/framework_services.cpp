#include "common/records/framework_services.h"

#include "common/records/ser_descriptor.h"
#include "sdk/velda/ids.h"

namespace qvr::records {
namespace {

velda::ISystem* Heap() { return g_root != nullptr ? velda::System(g_root) : nullptr; }

static_assert(kSimpleTypeIds == kSerTypeMaxSimple + 1, "one kept size per simple type id");

}  // namespace

velda::result_t HeapAlloc(void** block, uint32_t size) {
  velda::ISystem* heap = Heap();
  return heap != nullptr ? heap->ObjHeapAlloc(block, size) : kErrNoRoot;
}

velda::result_t HeapRealloc(void** block, void* oldBlock, uint32_t size) {
  velda::ISystem* heap = Heap();
  return heap != nullptr ? heap->ObjHeapRealloc(block, oldBlock, size) : kErrNoRoot;
}

velda::result_t HeapFree(void* block) {
  velda::ISystem* heap = Heap();
  return heap != nullptr ? heap->ObjHeapFree(block) : kErrNoRoot;
}

velda::result_t FindDescriptor(uint32_t serid, const cSerDescriptor** descriptor) {
  return g_root != nullptr ? g_root->FindSerializableDescriptor(descriptor, serid) : kErrNoRoot;
}

velda::result_t CreateRecord(uint32_t serid, cSerializable** record) {
  return g_root != nullptr ? g_root->RecordCreate(serid, record) : kErrNoRoot;
}

velda::result_t DestroyRecord(cSerializable* record) {
  return g_root != nullptr ? g_root->RecordDestroy(record) : kErrNoRoot;
}

velda::result_t CopyRecord(cSerializable** record, const cSerializable* source) {
  return g_root != nullptr ? g_root->RecordCopy(record, source) : kErrNoRoot;
}

uint32_t SimpleTypeSize(uint32_t typeId) {
  // Import row 58 is filled with the connector's import table; a module
  // without one (the simulated framework's own record code) resolves the
  // same function on first use.
  if (g_vdSimpleTypeSize == nullptr && g_root != nullptr) {
    g_root->ResolveImportFunc(&g_vdSimpleTypeSize, velda::kPluginCore, velda::kFnSimpleTypeSize, 0);
  }
  const velda::SimpleTypeSizeFn function = g_vdSimpleTypeSize;
  if (function == nullptr) return 0xFFFFFFFF;
  // The converter asks for a size per value it converts; a simple type's
  // size never changes while one framework is bound, so its answer is kept.
  // Record types are asked each time: their descriptors come and go.
  std::atomic<uint32_t>* kept = typeId <= kSerTypeMaxSimple ? &g_vdSimpleTypeSizes[typeId] : nullptr;
  if (kept != nullptr) {
    const uint32_t size = kept->load(std::memory_order_relaxed);
    if (size != 0) return size;
  }
  const uint32_t size = function(typeId, 0);
  // A framework failure answers its result code, which is no size: kept, it
  // would fail every later conversion of that type; passed on, a caller would
  // take it for a byte count. It reads as "no fixed size", which every caller
  // handles.
  if (static_cast<int32_t>(size) < 0) return 0xFFFFFFFF;
  // A zero answer is not kept either: the next caller asks again.
  if (kept != nullptr && size != 0) kept->store(size, std::memory_order_relaxed);
  return size;
}

velda::StrImportFn ImportFunction() { return velda::ResolveAs<velda::StrImportFn>(g_vdStrImport); }
velda::StrCompareFn CompareFunction() { return velda::ResolveAs<velda::StrCompareFn>(g_vdStrCompare); }
velda::StrFindOneOfFn FindOfFunction() { return velda::ResolveAs<velda::StrFindOneOfFn>(g_vdStrFindOneOf); }
velda::StrFindFn FindFunction() { return velda::ResolveAs<velda::StrFindFn>(g_vdStrFind); }
velda::CodePageConvertFn ConvertFunction() {
  return velda::ResolveAs<velda::CodePageConvertFn>(g_vdCodePageConvert);
}

}  // namespace qvr::records

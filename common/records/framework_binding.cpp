#include "common/records/framework_binding.h"

#include <atomic>

#include "sdk/velda/ids.h"

namespace qvr::records {
namespace {

std::atomic<velda::IRoot*> g_boundRoot{nullptr};

// One lazily resolved function: resolved through the root on first use while
// it is still null. Two threads resolving at once store the same value.
template <class Fn>
struct Lazy {
  std::atomic<Fn> fn{nullptr};
  uint32_t plugin;
  uint32_t id;
  uint32_t flags;

  Lazy(uint32_t p, uint32_t i, uint32_t f) : plugin(p), id(i), flags(f) {}

  Fn Get() {
    Fn current = fn.load(std::memory_order_acquire);
    if (current != nullptr) return current;
    velda::IRoot* root = g_boundRoot.load(std::memory_order_acquire);
    if (root == nullptr) return nullptr;
    Fn resolved = nullptr;
    if (velda::Failed(root->ResolveImportFunc(&resolved, plugin, id, flags))) return nullptr;
    fn.store(resolved, std::memory_order_release);
    return resolved;
  }
  void Forget() { fn.store(nullptr, std::memory_order_release); }
};

Lazy<velda::StrImportFn> g_import{velda::kPluginText, velda::kFnStrImport, 0};
Lazy<velda::StrCompareFn> g_compare{velda::kPluginText, velda::kFnStrCompare, 0};
Lazy<velda::StrFindOneOfFn> g_findOf{velda::kPluginText, velda::kFnStrFindOneOf, 0};
Lazy<velda::StrFindFn> g_find{velda::kPluginText, velda::kFnStrFind, 0};
Lazy<velda::CodePageConvertFn> g_convert{velda::kPluginText, velda::kFnCodePageConvert, 0};
Lazy<velda::SimpleTypeSizeFn> g_typeSize{velda::kPluginCore, velda::kFnSimpleTypeSize, 0};
Lazy<velda::TraceFn> g_trace{velda::kPluginCore, velda::kFnTrace, velda::kLazyFlagsCore};

velda::ISystem* Heap() {
  velda::IRoot* root = g_boundRoot.load(std::memory_order_acquire);
  return root != nullptr ? velda::System(root) : nullptr;
}

}  // namespace

void BindFramework(velda::IRoot* root) {
  g_boundRoot.store(root, std::memory_order_release);
  g_import.Forget();
  g_compare.Forget();
  g_findOf.Forget();
  g_find.Forget();
  g_convert.Forget();
  g_typeSize.Forget();
  g_trace.Forget();
}

velda::IRoot* BoundRoot() { return g_boundRoot.load(std::memory_order_acquire); }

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
  velda::IRoot* root = BoundRoot();
  return root != nullptr ? root->FindSerializableDescriptor(descriptor, serid) : kErrNoRoot;
}

velda::result_t CreateRecord(uint32_t serid, cSerializable** record) {
  velda::IRoot* root = BoundRoot();
  return root != nullptr ? root->RecordCreate(serid, record) : kErrNoRoot;
}

velda::result_t DestroyRecord(cSerializable* record) {
  velda::IRoot* root = BoundRoot();
  return root != nullptr ? root->RecordDestroy(record) : kErrNoRoot;
}

velda::result_t CopyRecord(cSerializable** record, const cSerializable* source) {
  velda::IRoot* root = BoundRoot();
  return root != nullptr ? root->RecordCopy(record, source) : kErrNoRoot;
}

uint32_t SimpleTypeSize(uint32_t typeId) {
  velda::SimpleTypeSizeFn size = g_typeSize.Get();
  return size != nullptr ? size(typeId, 0) : 0xFFFFFFFF;
}

velda::StrImportFn ImportFunction() { return g_import.Get(); }
velda::StrCompareFn CompareFunction() { return g_compare.Get(); }
velda::StrFindOneOfFn FindOfFunction() { return g_findOf.Get(); }
velda::StrFindFn FindFunction() { return g_find.Get(); }
velda::CodePageConvertFn ConvertFunction() { return g_convert.Get(); }

velda::result_t Trace(uint32_t level, const char* format, ...) {
  velda::IRoot* root = BoundRoot();
  if (root == nullptr) return kErrNotImplemented;
  velda::TraceFn trace = g_trace.Get();
  if (trace == nullptr) return kErrNotImplemented;
  va_list args;
  va_start(args, format);
  const velda::result_t result = trace(root, level, format, args);
  va_end(args);
  return result;
}

}  // namespace qvr::records

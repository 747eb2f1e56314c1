#include "common/records/framework_services.h"

#include <cstdarg>

#include "sdk/velda/ids.h"

velda::IRoot* g_root = nullptr;

velda::LazyFunction g_vdStrImport = {nullptr, velda::kPluginText, velda::kFnStrImport, 0};
velda::LazyFunction g_vdStrCompare = {nullptr, velda::kPluginText, velda::kFnStrCompare, 0};
velda::LazyFunction g_vdStrFindOneOf = {nullptr, velda::kPluginText, velda::kFnStrFindOneOf, 0};
velda::LazyFunction g_vdStrFind = {nullptr, velda::kPluginText, velda::kFnStrFind, 0};
velda::LazyFunction g_vdCodePageConvert = {nullptr, velda::kPluginText, velda::kFnCodePageConvert, 0};
velda::LazyFunction g_vdToLower = {nullptr, velda::kPluginText, velda::kFnToLower, 0};
velda::LazyFunction g_vdRewriteText = {nullptr, velda::kPluginText, velda::kFnRewriteText, 0};
velda::LazyFunction g_vdDateTimeNow = {nullptr, velda::kPluginSystem, velda::kFnDateTimeNow, 0};
velda::LazyFunction g_vdTrace = {nullptr, velda::kPluginCore, velda::kFnTrace, velda::kLazyFlagsCore};
velda::LazyFunction g_vdTextFormat = {nullptr, velda::kPluginCore, velda::kFnTextFormat, velda::kLazyFlagsCore};
velda::LazyFunction g_vdDateTimeFromParts = {nullptr, velda::kPluginCore, velda::kFnDateTimeFromParts, 0};

velda::SimpleTypeSizeFn g_vdSimpleTypeSize = nullptr;
std::atomic<uint32_t> g_vdSimpleTypeSizes[kSimpleTypeIds];

namespace velda {

void* Resolve(LazyFunction& lazy) {
  // The root may fill the variable from another thread at the same time;
  // both write the same value, and an aligned pointer is read whole.
  void* function = __atomic_load_n(&lazy.function, __ATOMIC_ACQUIRE);
  if (function || !g_root) return function;
  g_root->ResolveImportFunc(&lazy.function, lazy.pluginId, lazy.functionId, lazy.flags);
  return __atomic_load_n(&lazy.function, __ATOMIC_ACQUIRE);
}

void ForgetLazyFunctions() {
  LazyFunction* all[] = {&g_vdStrImport, &g_vdStrCompare, &g_vdStrFindOneOf, &g_vdStrFind,
                         &g_vdCodePageConvert, &g_vdToLower, &g_vdRewriteText, &g_vdDateTimeNow, &g_vdTrace,
                         &g_vdTextFormat, &g_vdDateTimeFromParts};
  for (LazyFunction* lazy : all) __atomic_store_n(&lazy->function, nullptr, __ATOMIC_RELEASE);
}

}  // namespace velda

namespace qvr::records {

void BindFramework(velda::IRoot* root) {
  g_root = root;
  velda::ForgetLazyFunctions();
  // Another framework may size its types otherwise.
  for (std::atomic<uint32_t>& size : g_vdSimpleTypeSizes) size.store(0, std::memory_order_relaxed);
}

}  // namespace qvr::records

int32_t Trace(velda::IRoot* root, uint32_t level, const char* format, ...) {
  // Without a root there is no framework to hand the line to: traces made
  // before the framework is loaded are dropped.
  if (g_root == nullptr) return kTraceUnavailable;
  velda::TraceFn trace = velda::ResolveAs<velda::TraceFn>(g_vdTrace);
  if (trace == nullptr) return kTraceUnavailable;
  va_list args;
  va_start(args, format);
  int32_t result = trace(root, level, format, args);
  va_end(args);
  return result;
}

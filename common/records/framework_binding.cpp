#include "common/records/framework_binding.h"

#include <cstdarg>

velda::IRoot* g_root = nullptr;

int32_t Trace(velda::IRoot* root, uint32_t level, const char* format, ...) {
  // Without a root there is no framework to hand the line to: traces made
  // before the framework is loaded are dropped.
  if (g_root == nullptr) return kTraceUnavailable;
  // The framework's trace function is resolved through the root once the
  // loader provides it; until then the line cannot be delivered either.
  (void)root;
  (void)level;
  (void)format;
  return kTraceUnavailable;
}

/*
 * Keeps a flat list of function pointers keyed by plug-in and function id, filled by registrar
 * objects and searched in order under the state lock. If a pair is registered twice, the earlier
 * entry is found.
 */
#include "testbed/velda/framework/functions.h"

#include <vector>

#include "testbed/velda/framework/calls.h"

namespace velda::testbed {
namespace {

struct FunctionEntry {
  uint32_t pluginId;
  uint32_t functionId;
  void* function;
};

std::vector<FunctionEntry>& Registry() {
  // Created on first use, so registrars in other source files may run in any order during static
  // initialisation, and never destroyed.
  static auto* registry = new std::vector<FunctionEntry>;
  return *registry;
}

}  // namespace

FunctionRegistrar::FunctionRegistrar(uint32_t pluginId, uint32_t functionId, void* function, int) {
  StateGuard guard(StateLock());
  Registry().push_back(FunctionEntry{pluginId, functionId, function});
}

void* FindFunction(uint32_t pluginId, uint32_t functionId) {
  StateGuard guard(StateLock());
  for (const FunctionEntry& e : Registry())
    if (e.pluginId == pluginId && e.functionId == functionId) return e.function;
  return nullptr;
}

void* ResolveFunction(uint32_t pluginId, uint32_t functionId) {
  void* function = FindFunction(pluginId, functionId);
  return function ? function : reinterpret_cast<void*>(&NotImplementedFunction);
}

extern "C" result_t NotImplementedFunction(...) { return kErrNotImplemented; }

}  // namespace velda::testbed

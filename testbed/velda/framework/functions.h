// The function registry of the simulated framework: functions by (plug-in
// id, function id), as the root resolves them for import tables (root slot
// 13) and one at a time (root slot 14). Each part of the framework registers
// its functions with a FunctionRegistrar in its own source file.
//
// An id nobody registered resolves to NotImplementedFunction, which accepts
// any arguments and answers 0x80000043.
//
// Threading: registration happens during static initialisation; lookups
// take the state lock.
#pragma once

#include <cstdint>

#include "sdk/velda/results.h"

namespace velda::testbed {

struct FunctionRegistrar {
  template <class Fn>
  FunctionRegistrar(uint32_t pluginId, uint32_t functionId, Fn function)
      : FunctionRegistrar(pluginId, functionId, reinterpret_cast<void*>(function), 0) {}

 private:
  FunctionRegistrar(uint32_t pluginId, uint32_t functionId, void* function, int);
};

// The registered function, or null.
void* FindFunction(uint32_t pluginId, uint32_t functionId);
// The registered function, or NotImplementedFunction.
void* ResolveFunction(uint32_t pluginId, uint32_t functionId);

extern "C" result_t NotImplementedFunction(...);

}  // namespace velda::testbed

#include "testbed/velda/framework/heap.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "testbed/velda/framework/calls.h"

namespace velda::testbed::heap {
namespace {

struct HeapState {
  std::unordered_map<const void*, uint32_t> live;
  size_t misuses = 0;
};

HeapState& State() {
  static auto* state = new HeapState;
  return *state;
}

void* RawAllocate(uint32_t size) { return ::HeapAlloc(::GetProcessHeap(), 0, size ? size : 1); }
void RawFree(void* block) { ::HeapFree(::GetProcessHeap(), 0, block); }

void ResetHeap() {
  HeapState& state = State();
  for (auto& block : state.live) RawFree(const_cast<void*>(block.first));
  state.live.clear();
  state.misuses = 0;
}

void CheckHeap(std::vector<std::string>& problems) {
  HeapState& state = State();
  if (!state.live.empty())
    problems.push_back(std::to_string(state.live.size()) + " framework heap block(s) not freed");
  if (state.misuses)
    problems.push_back(std::to_string(state.misuses) + " free or reallocation of an unknown heap block");
}

StateHooks hooks(&ResetHeap, &CheckHeap);

}  // namespace

result_t Allocate(void** out, uint32_t size) {
  if (!out) return kErrInvalidArgument;
  void* block = RawAllocate(size);
  if (!block) return kErrOutOfMemory;
  StateGuard guard(StateLock());
  State().live[block] = size;
  *out = block;
  return kOk;
}

result_t Reallocate(void** out, void* old, uint32_t size) {
  if (!out) return kErrInvalidArgument;
  if (!old) return Allocate(out, size);
  StateGuard guard(StateLock());
  auto it = State().live.find(old);
  if (it == State().live.end()) {
    ++State().misuses;
    return kErrInvalidArgument;
  }
  void* block = RawAllocate(size);
  if (!block) return kErrOutOfMemory;
  std::memcpy(block, old, it->second < size ? it->second : size);
  State().live.erase(it);
  RawFree(old);
  State().live[block] = size;
  *out = block;
  return kOk;
}

result_t Release(void* block) {
  if (!block) return kOk;
  StateGuard guard(StateLock());
  auto it = State().live.find(block);
  if (it == State().live.end()) {
    ++State().misuses;
    return kErrInvalidArgument;
  }
  State().live.erase(it);
  RawFree(block);
  return kOk;
}

bool IsLive(const void* block) {
  StateGuard guard(StateLock());
  return State().live.count(block) != 0;
}

size_t LiveBlocks() {
  StateGuard guard(StateLock());
  return State().live.size();
}

size_t Misuses() {
  StateGuard guard(StateLock());
  return State().misuses;
}

}  // namespace velda::testbed::heap

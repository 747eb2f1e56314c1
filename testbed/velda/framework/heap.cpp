/*
 * Hands out process-heap blocks and records each live block's size by address. A freed block
 * leaves that record, is checked for the watched text, filled and queued; the oldest queued blocks
 * go back to the process heap once the queue exceeds its limit, and are examined for later writes
 * on the way out. The leak check and the reset both empty the queue. Everything but the raw
 * allocation in Allocate relies on the state lock.
 */
#include "testbed/velda/framework/heap.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>

#include "testbed/velda/framework/calls.h"

namespace velda::testbed::heap {
namespace {

// A freed block is filled with this byte and kept aside for a while before
// it goes back to the process heap: a pointer read from freed memory is then
// 0xDDDDDDDD, which faults at once, and a write into a freed block shows up
// when the block leaves quarantine or the test ends.
constexpr unsigned char kFreedFill = 0xDD;
constexpr size_t kQuarantineBytes = 4u << 20;

struct FreedBlock {
  void* block;
  uint32_t size;
};

struct HeapState {
  // Block address to requested size; a request for 0 bytes is recorded as 0 although one byte was
  // allocated.
  std::unordered_map<const void*, uint32_t> live;
  std::deque<FreedBlock> quarantine;
  size_t quarantineBytes = 0;
  size_t misuses = 0;
  size_t writesAfterFree = 0;
  std::wstring marker;  // the secret watch's text; empty: no watch
  size_t freedHoldingMarker = 0;
};

HeapState& State() {
  // Never destroyed, so blocks can still be freed while static objects are being torn down.
  static auto* state = new HeapState;
  return *state;
}

void* RawAllocate(uint32_t size) { return ::HeapAlloc(::GetProcessHeap(), 0, size ? size : 1); }
void RawFree(void* block) { ::HeapFree(::GetProcessHeap(), 0, block); }

// Counts a damaged block once, however many bytes changed. It lowers the byte total but leaves the
// queue entry for the caller to remove.
void ReturnToProcessHeap(HeapState& state, const FreedBlock& freed) {
  const unsigned char* bytes = static_cast<const unsigned char*>(freed.block);
  for (uint32_t i = 0; i < freed.size; ++i) {
    if (bytes[i] != kFreedFill) {
      ++state.writesAfterFree;
      break;
    }
  }
  state.quarantineBytes -= freed.size;
  RawFree(freed.block);
}

// Under the state lock. The marker is looked for at every byte offset: a
// string's text need not start on an even address inside a record block.
void CheckMarker(HeapState& state, const void* block, uint32_t size) {
  if (state.marker.empty()) return;
  const size_t markerBytes = state.marker.size() * sizeof(wchar_t);
  if (size < markerBytes) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(block);
  const unsigned char* pattern = reinterpret_cast<const unsigned char*>(state.marker.data());
  if (std::search(bytes, bytes + size, pattern, pattern + markerBytes) != bytes + size) ++state.freedHoldingMarker;
}

// Under the state lock.
void FreeBlock(HeapState& state, void* block, uint32_t size) {
  // Must come before the fill, which would wipe out the text being looked for.
  CheckMarker(state, block, size);
  std::memset(block, kFreedFill, size);
  state.quarantine.push_back({block, size});
  state.quarantineBytes += size;
  // A block larger than the whole limit, say 5 MB, pushes out everything queued before it and then
  // itself.
  while (state.quarantineBytes > kQuarantineBytes && !state.quarantine.empty()) {
    ReturnToProcessHeap(state, state.quarantine.front());
    state.quarantine.pop_front();
  }
}

void EmptyQuarantine(HeapState& state) {
  for (const FreedBlock& freed : state.quarantine) ReturnToProcessHeap(state, freed);
  state.quarantine.clear();
}

// Live blocks are freed directly, without quarantine or marker check.
void ResetHeap() {
  HeapState& state = State();
  for (auto& block : state.live) RawFree(const_cast<void*>(block.first));
  state.live.clear();
  // Before the counters are cleared, because emptying the queue can raise writesAfterFree.
  EmptyQuarantine(state);
  state.misuses = 0;
  state.writesAfterFree = 0;
  state.marker.clear();
  state.freedHoldingMarker = 0;
}

void CheckHeap(std::vector<std::string>& problems) {
  HeapState& state = State();
  // Comes first so that writes into blocks still queued are counted in the report below. Live
  // blocks are only reported; the reset frees them.
  EmptyQuarantine(state);
  if (!state.live.empty()) problems.push_back(std::to_string(state.live.size()) + " framework heap block(s) not freed");
  if (state.misuses)
    problems.push_back(std::to_string(state.misuses) + " free or reallocation of an unknown heap block");
  if (state.writesAfterFree)
    problems.push_back(std::to_string(state.writesAfterFree) + " framework heap block(s) written after their free");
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

// Always moves the block, even when it shrinks, so a stale pointer to the old one meets the fill.
// If the new allocation fails, the old block stays live and unchanged.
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
  const uint32_t oldSize = it->second;
  // Copies the smaller of the two sizes: 40 bytes when going from 100 to 40, 100 when going from
  // 100 to 300, with the other 200 left uninitialised.
  std::memcpy(block, old, oldSize < size ? oldSize : size);
  State().live.erase(it);
  FreeBlock(State(), old, oldSize);
  State().live[block] = size;
  *out = block;
  return kOk;
}

result_t Release(void* block) {
  if (!block) return kOk;
  StateGuard guard(StateLock());
  auto it = State().live.find(block);
  // A second free of the same block lands here while the block is in quarantine: its address has
  // left the live table and cannot be handed out again yet.
  if (it == State().live.end()) {
    ++State().misuses;
    return kErrInvalidArgument;
  }
  const uint32_t size = it->second;
  State().live.erase(it);
  FreeBlock(State(), block, size);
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

// Setting any marker also restarts the count, so read the result before changing it.
void WatchFreedBlocks(const std::wstring& marker) {
  StateGuard guard(StateLock());
  State().marker = marker;
  State().freedHoldingMarker = 0;
}

size_t FreedBlocksHoldingMarker() {
  StateGuard guard(StateLock());
  return State().freedHoldingMarker;
}

}  // namespace velda::testbed::heap

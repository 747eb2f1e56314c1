// The framework heap (object-system slots 52-54 of every object, the root's
// among them), with an account of live blocks so a test can see that every
// block it caused to be allocated was freed. A freed block is filled with
// 0xDD and held back from reuse for a while (the last 4 MB freed), so code
// that reads freed memory meets 0xDDDDDDDD pointers and faults at once, in
// every suite; a write into a freed block is reported by the leak check.
//
// Threading: any thread; the state lock guards the account.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sdk/velda/results.h"

namespace velda::testbed::heap {

// Out-values are untouched on failure. Size 0 gives a block of one byte.
result_t Allocate(void** out, uint32_t size);
// A null old block allocates; an unknown one is misuse (0x80000046).
result_t Reallocate(void** out, void* old, uint32_t size);
// Null is accepted; an unknown block is misuse (0x80000046).
result_t Release(void* block);

bool IsLive(const void* block);
size_t LiveBlocks();
size_t Misuses();

// The secret watch: from now, count the blocks freed (or left behind by a
// reallocation) while they still hold the marker's UTF-16 text. An empty
// marker ends the watch; Reset ends it too.
void WatchFreedBlocks(const std::wstring& marker);
size_t FreedBlocksHoldingMarker();

}  // namespace velda::testbed::heap

// WatchingAllocator: a ruk allocator for the encryption tests that looks at
// every block as it is freed and counts those still holding a marker (the
// plain bytes a test planted), counts what is outstanding, and can be told
// to fail from its n-th allocation on.
//
// Typical use:
//   auto allocator = WatchingAllocator::Make(marker);
//   ... run the operation with allocator.get() ...
//   EXPECT_EQ(0, allocator->FreedHoldingMarker());
//
// Threading: one test thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "ruk/interfaces.h"
#include "ruk/object.h"
#include "ruk/objptr.h"

namespace qvr::test {

class WatchingAllocatorImpl : public ruk::IAllocator {
 public:
  using Interfaces = ruk::InterfaceList<ruk::IAllocator>;

  void* Alloc(std::size_t size) override;
  void* Realloc(void* block, std::size_t size) override;
  void Free(void* block) override;

  void SetMarker(std::vector<std::uint8_t> marker) { m_marker = std::move(marker); }
  // Allocation number n (1-based, counted from now) and every later one fail.
  void FailFrom(int n) { m_failFrom = m_allocs + n; }

  int FreedHoldingMarker() const { return m_freedHoldingMarker; }
  std::size_t Outstanding() const { return m_blocks.size(); }
  int Allocations() const { return m_allocs; }

 protected:
  ~WatchingAllocatorImpl();

 private:
  void Inspect(void* block);

  std::vector<std::uint8_t> m_marker;
  std::map<void*, std::size_t> m_blocks;
  int m_allocs = 0;
  int m_failFrom = 0;
  int m_freedHoldingMarker = 0;
};

using WatchingAllocator = ruk::Object<WatchingAllocatorImpl, ruk::SimpleObjectFactory>;

ruk::objptr_t<WatchingAllocator> MakeWatchingAllocator(std::vector<std::uint8_t> marker = {});

}  // namespace qvr::test

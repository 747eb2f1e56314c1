/*
 * Keeps an ordered chain of locators in a reference-counted block and passes service requests
 * along it. Searches and changes meet only at the lock: a search takes a reference to the current
 * block there, and a change edits that block or swaps in a new one. Whoever drops the last
 * reference destroys the block, so a replaced chain lives until its last search ends.
 */
#include "ruk/service_locator_registry.h"

#include <new>

#include "ruk/allocation.h"
#include "ruk/handle_exception.h"

namespace ruk {

ServiceLocatorRegistry::ServiceLocatorRegistry(IAllocator* allocator) : m_allocator(allocator) {
  // The block's initial count of 1 is the registry's own reference.
  m_block = NewBlock(0);
}

ServiceLocatorRegistry::~ServiceLocatorRegistry() {
  Block* block;
  {
    detail::CriticalSectionGuard guard(m_lock);
    // Detached under the lock but dropped after it, because destroying the block releases
    // locators, whose code should not run inside the lock.
    block = m_block;
    m_block = nullptr;
  }
  if (block) DropBlock(block);
}

ServiceLocatorRegistry::Block* ServiceLocatorRegistry::NewBlock(std::uint32_t capacity) {
  void* memory = detail::AllocateBlock(m_allocator.get(), sizeof(Block));
  Block* block = ::new (memory) Block(m_allocator.get());
  try {
    block->locators.reserve(capacity);
  } catch (...) {
    // The count is still 1 here, so this destroys and frees the half-prepared block.
    DropBlock(block);
    throw;
  }
  return block;
}

void ServiceLocatorRegistry::DropBlock(Block* block) noexcept {
  if (::InterlockedDecrement(&block->refs) != 0) return;
  // Fetched before the destructor runs, because the vector that holds it is gone by the time the
  // memory is freed.
  objptr_t<IAllocator> allocator(block->locators.get_allocator());
  block->~Block();
  detail::FreeBlock(allocator.get(), block);
}

result_t ServiceLocatorRegistry::GetService(iid_t iid, std::uint32_t sid, void** out) {
  return detail::ResultBarrier(nullptr, nullptr, [&]() -> result_t {
    if (sid == 0 && (iid == IServiceLocator::IID || iid == IServiceLocatorRegistry::IID))
      return static_cast<IServiceLocator*>(this)->QueryInterface(iid, out);
    Block* snapshot;
    {
      detail::CriticalSectionGuard guard(m_lock);
      // Reading the pointer and raising the count must share one lock hold; otherwise a writer
      // could replace and free the block in between.
      snapshot = m_block;
      ::InterlockedIncrement(&snapshot->refs);
    }
    struct SnapshotRelease {
      Block* block;
      ~SnapshotRelease() { DropBlock(block); }
    } release{snapshot};
    for (const objptr_t<IServiceLocator>& locator : snapshot->locators) {
      const result_t r = locator->GetService(iid, sid, out);
      // Any other failure, such as eAccessDenied, also ends the search and goes to the caller.
      if (r != eNoInterface) return r;
    }
    return eNoInterface;
  });
}

result_t ServiceLocatorRegistry::Register(IServiceLocator* locator) {
  Block* replaced = nullptr;
  const result_t r = detail::ResultBarrier(nullptr, nullptr, [&]() -> result_t {
    detail::CriticalSectionGuard guard(m_lock);
    // A count of 1 under the lock means no search holds the block, and none can start until the
    // lock is left, so it may be edited in place.
    if (m_block->refs == 1) {
      m_block->locators.push_back(objptr_t<IServiceLocator>(locator));
      return sOk;
    }
    // A search holds the block: build the new chain beside it.
    Block* block = NewBlock(m_block->locators.size() + 1);
    block->locators.append(m_block->locators.begin(), m_block->locators.end());
    block->locators.push_back(objptr_t<IServiceLocator>(locator));
    replaced = m_block;
    m_block = block;
    return sOk;
  });
  if (replaced) DropBlock(replaced);
  return r;
}

result_t ServiceLocatorRegistry::Unregister(IServiceLocator* locator) {
  Block* replaced = nullptr;
  // Carries the erased reference out of the locked section, so it is released when the function
  // returns.
  objptr_t<IServiceLocator> removed;
  const result_t r = detail::ResultBarrier(nullptr, nullptr, [&]() -> result_t {
    detail::CriticalSectionGuard guard(m_lock);
    auto& locators = m_block->locators;
    auto found = locators.begin();
    while (found != locators.end() && found->get() != locator) ++found;
    if (found == locators.end()) return eNotFound;
    if (m_block->refs == 1) {
      removed = std::move(*found);
      locators.erase(found);
      return sOk;
    }
    // The copy skips one element: removing B from A, B, C reserves 2 places and appends A, then C.
    Block* block = NewBlock(locators.size() - 1);
    block->locators.append(locators.begin(), found);
    block->locators.append(found + 1, locators.end());
    replaced = m_block;
    m_block = block;
    return sOk;
  });
  if (replaced) DropBlock(replaced);
  return r;
}

}  // namespace ruk

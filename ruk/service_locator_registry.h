// ruk::ServiceLocatorRegistry: a chain of service locators asked in
// registration order; the first answer other than 0x80000001 ends a search.
// The chain is a copy-on-write block: a search takes a counted snapshot under
// the lock and asks the locators outside it, so a locator may call back into
// the registry, and a concurrent Register or Unregister never disturbs a
// running search (a writer that meets a reader builds a new block).
//
// Created as ruk::Object<ruk::ServiceLocatorRegistry, ruk::SimpleObjectFactory>;
// it answers ids 0 and 0x84B5BC07 with its locator face and 0xD7AFC705 with
// its registry face.
//
// Threading: any thread; the lock guards only the block pointer (and a block
// nobody else holds).
#pragma once

#include <windows.h>

#include <cstdint>

#include "ruk/critical_section.h"
#include "ruk/interfaces.h"
#include "ruk/object.h"
#include "ruk/objptr.h"
#include "ruk/vector.h"

namespace ruk {

class ServiceLocatorRegistry : public IServiceLocator, public IServiceLocatorRegistry {
 public:
  using Interfaces = InterfaceList<IServiceLocator, IServiceLocatorRegistry>;

  // Blocks come from the allocator, or from the process heap when it is null.
  explicit ServiceLocatorRegistry(IAllocator* allocator = nullptr);

  // IServiceLocator: 0x80000001 when no locator answered.
  result_t GetService(iid_t iid, std::uint32_t sid, void** out) override;
  // IServiceLocatorRegistry: Register always succeeds (the same locator may
  // be registered twice); Unregister removes the first registration of the
  // pointer, 0x8000004C when there is none.
  result_t Register(IServiceLocator* locator) override;
  result_t Unregister(IServiceLocator* locator) override;

 protected:
  ~ServiceLocatorRegistry();

 private:
  struct Block {
    explicit Block(IAllocator* allocator) : locators(allocator) {}
    volatile LONG refs = 1;
    vector_t<objptr_t<IServiceLocator>> locators;
  };

  Block* NewBlock(std::uint32_t capacity);
  static void DropBlock(Block* block) noexcept;

  objptr_t<IAllocator> m_allocator;
  Block* m_block = nullptr;
  detail::CriticalSection m_lock;
};

}  // namespace ruk

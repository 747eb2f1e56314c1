// ruk::ServiceRegistry: services by (interface id, service id). One
// registration of a service id adds one entry per interface id, each holding
// its own reference to the object; entries stay sorted by (interface id,
// service id) so a lookup is a binary search. Looking up service id 0 picks
// the smallest service id registered for the interface.
//
// Created as ruk::Object<ruk::ServiceRegistry, ruk::SimpleObjectFactory>; it
// answers ids 0 and 0x8E3F07A2 with its registry face and 0x84B5BC07 with
// its locator face.
//
// Threading: GetService, Register and Unregister are serialised by the
// registry's critical section; the found object's QueryInterface runs under
// it, and dropped references are released after it is left.
#pragma once

#include <cstdint>

#include "ruk/critical_section.h"
#include "ruk/interfaces.h"
#include "ruk/object.h"
#include "ruk/objptr.h"
#include "ruk/vector.h"

namespace ruk {

class ServiceRegistry : public IServiceLocator, public IServiceRegistry {
 public:
  using Interfaces = InterfaceList<IServiceRegistry, IServiceLocator>;

  ServiceRegistry() = default;

  // IServiceLocator: 0x80000001 when nothing matches.
  result_t GetService(iid_t iid, std::uint32_t sid, void** out) override;
  // IServiceRegistry: 0x80000067 when the service id is already registered.
  result_t Register(std::uint32_t sid, const iid_t* iids, std::uint32_t iidCount, IObject* object) override;
  // 0 when entries were removed, 1 when none carried the service id.
  result_t Unregister(std::uint32_t sid) override;

 protected:
  ~ServiceRegistry();

 private:
  struct Entry {
    iid_t iid;
    std::uint32_t sid;
    objptr_t<IObject> object;
  };

  // The first entry not less than (iid, sid).
  Entry* LowerBound(iid_t iid, std::uint32_t sid) noexcept;
  result_t RegisterLocked(std::uint32_t sid, const iid_t* iids, std::uint32_t iidCount, IObject* object);
  void RemoveLocked(std::uint32_t sid, vector_t<Entry>& removed) noexcept;

  detail::CriticalSection m_lock;
  vector_t<Entry> m_entries;
};

}  // namespace ruk

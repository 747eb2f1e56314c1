// The services one connection fetched from the product's Task Manager (the
// quarantine, the crypto helper, the NDS, the product services, the report)
// and the uses of them in flight.
//
// A service is the product's object, valid until it is given back, and a
// disconnect on the connector task gives the set back while agent threads
// may be inside a call on one of its services. Holding the Task Manager lock
// across such a call is not an answer: the callers re-enter that lock and it
// is not re-entrant. So every caller holds a ServiceUse for as long as it
// uses a service; the give-back shuts the set (a use asked for from then on
// fails, as a missing service does), waits with no lock held until the last
// use has ended, and only then lets the services go. What outlives one use
// but was opened through a service (an item file over a storage entry)
// keeps the set itself and holds it again for each step (Enter), failing
// once the set has been shut.
//
//   link_services::ServiceUse quarantine = link->QbGetService();
//   if (!quarantine) return missing;
//   Use(quarantine.get());  // valid until `quarantine` goes out of scope
//
// Threading: any thread. The slots are read and written under a small lock,
// never held across a product call or a wait; Shut never waits; Drain waits
// through the project's clock and must not run on a thread that holds a use
// of the set.
#pragma once

#include <array>
#include <memory>
#include <utility>

#include "common/lock.h"
#include "connector/link_services/in_flight_calls.h"
#include "sdk/velda/object.h"

namespace link_services {

class ServiceSet {
 public:
  // In the order a give-back lets them go.
  enum Slot { kQuarantine, kCryptoHelper, kNds, kProductServices, kReport, kSlotCount };

  ServiceSet() = default;
  ServiceSet(const ServiceSet&) = delete;
  ServiceSet& operator=(const ServiceSet&) = delete;

  // One use of the set, empty once it has been shut.
  [[nodiscard]] InFlightCalls::Hold Enter() { return m_uses.Enter(); }
  // The service in a slot, or null.
  velda::IObject* Get(Slot slot);
  // Keeps `fetched` in an empty slot; the service the slot holds afterwards
  // (another one when a second first use was quicker, which the caller
  // then gives back).
  velda::IObject* Keep(Slot slot, velda::IObject* fetched);
  // No use starts any more.
  void Shut() { m_uses.Close(); }
  // Shuts the set and waits until no use is in flight; then the services,
  // each slot emptied.
  std::array<velda::IObject*, kSlotCount> ShutAndDrain();
  bool IsShut() { return m_uses.Closed(); }

 private:
  InFlightCalls m_uses;
  qvr::Lock m_slotsLock;
  std::array<velda::IObject*, kSlotCount> m_slots{};  // under m_slotsLock
};

// One use of one service of a set: the service stays valid while the use
// lives. Empty (false, get() null) when there was no service to use.
class ServiceUse {
 public:
  ServiceUse() = default;
  ServiceUse(std::shared_ptr<ServiceSet> set, InFlightCalls::Hold hold, velda::IObject* service)
      : m_set(std::move(set)), m_hold(std::move(hold)), m_service(service) {}
  ServiceUse(ServiceUse&&) noexcept = default;
  ServiceUse& operator=(ServiceUse&&) noexcept = default;

  velda::IObject* get() const { return m_service; }
  explicit operator bool() const { return m_service != nullptr; }
  // The set the service belongs to, for what is opened through it.
  const std::shared_ptr<ServiceSet>& Set() const { return m_set; }

 private:
  // The set before the hold: the hold leaves the set's count, so it goes first.
  std::shared_ptr<ServiceSet> m_set;
  InFlightCalls::Hold m_hold;
  velda::IObject* m_service = nullptr;
};

}  // namespace link_services

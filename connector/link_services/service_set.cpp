/*
 * Fills and empties the service slots under their lock; the drain runs before that lock is taken,
 * so a call in flight can still finish its Get or Keep.
 */
#include "connector/link_services/service_set.h"

namespace link_services {

velda::IObject* ServiceSet::Get(Slot slot) {
  qvr::LockGuard guard(m_slotsLock);
  return m_slots[slot];
}

velda::IObject* ServiceSet::Keep(Slot slot, velda::IObject* fetched) {
  qvr::LockGuard guard(m_slotsLock);
  if (m_slots[slot] == nullptr) m_slots[slot] = fetched;
  return m_slots[slot];
}

std::array<velda::IObject*, ServiceSet::kSlotCount> ServiceSet::ShutAndDrain() {
  m_uses.CloseAndDrain();
  qvr::LockGuard guard(m_slotsLock);
  return std::exchange(m_slots, {});
}

}  // namespace link_services

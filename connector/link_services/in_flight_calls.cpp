#include "connector/link_services/in_flight_calls.h"

#include "common/clock.h"

namespace link_services {

InFlightCalls::InFlightCalls()
    : m_idle(::CreateEventW(nullptr, TRUE, TRUE, nullptr)), m_closing(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

InFlightCalls::Hold InFlightCalls::Enter() {
  qvr::LockGuard guard(m_lock);
  return EnterLocked();
}

// Entering and leaving touch no kernel object: every framework delivery and
// every agent call passes through here, and setting or resetting an event is
// a system call each time. Only a closer needs waking, so the idle event is
// kept only while the door is shut.
InFlightCalls::Hold InFlightCalls::EnterLocked() {
  if (m_closed) return Hold();
  ++m_count;
  return Hold(this);
}

uint32_t InFlightCalls::Openings() {
  qvr::LockGuard guard(m_lock);
  return m_openings;
}

InFlightCalls::Hold InFlightCalls::EnterOpening(uint32_t openings) {
  qvr::LockGuard guard(m_lock);
  if (m_openings != openings) return Hold();
  return EnterLocked();
}

void InFlightCalls::Leave() {
  qvr::LockGuard guard(m_lock);
  if (--m_count == 0 && m_closed) ::SetEvent(m_idle.get());
}

void InFlightCalls::Close() {
  qvr::LockGuard guard(m_lock);
  m_closed = true;
  ::SetEvent(m_closing.get());
  // Calls that came and went while the door was open left the idle event
  // as it was; with calls still inside, the last to leave sets it.
  if (m_count != 0) ::ResetEvent(m_idle.get());
}

void InFlightCalls::CloseAndDrain() {
  Close();
  // A stepped clock may let an endless wait return early (it releases every
  // sleeper at once): the count decides, not the wait's answer.
  while (InFlight() != 0) qvr::GetClock().WaitForObject(m_idle.get(), INFINITE);
}

void InFlightCalls::Open() {
  qvr::LockGuard guard(m_lock);
  m_closed = false;
  ++m_openings;
  ::ResetEvent(m_closing.get());
}

bool InFlightCalls::Closed() {
  qvr::LockGuard guard(m_lock);
  return m_closed;
}

size_t InFlightCalls::InFlight() {
  qvr::LockGuard guard(m_lock);
  return m_count;
}

}  // namespace link_services

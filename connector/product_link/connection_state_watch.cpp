#include "connector/product_link/connection_state_watch.h"

#include "common/clock.h"
#include "common/fixed_roots.h"

namespace product_link {
namespace {
constexpr DWORD kConnectionStateWaitMs = 100;
constexpr REGSAM kConnectionStateAccess = 0x20019;
}  // namespace

bool ConnectionStateWatch::Service(HANDLE wake) {
  if (m_armed) {
    if (!m_event.valid()) {
      m_armed = false;
      return false;
    }
    // The start of a shutdown ends the wait too: a stop never waits for the
    // watch. The watch stays armed for the next pass or start-up.
    const HANDLE events[2] = {m_event.get(), wake};
    if (qvr::GetClock().WaitForObjects(2, events, FALSE, kConnectionStateWaitMs) != WAIT_OBJECT_0) return false;
    m_armed = false;
    ::ResetEvent(m_event.get());
    return true;
  }
  if (!m_event.valid()) {
    m_event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_event.valid()) return false;
  }
  if (!m_key.valid()) {
    if (::RegOpenKeyExW(qvr::MachineRoot(), m_keyPath.c_str(), 0, kConnectionStateAccess, m_key.addressof()) !=
        ERROR_SUCCESS)
      return false;
  }
  if (::RegNotifyChangeKeyValue(m_key.get(), TRUE, REG_NOTIFY_CHANGE_LAST_SET, m_event.get(), TRUE) == ERROR_SUCCESS)
    m_armed = true;
  return false;
}

void ConnectionStateWatch::Close() {
  m_key.reset();
  m_event.reset();
  m_armed = false;
}

}  // namespace product_link

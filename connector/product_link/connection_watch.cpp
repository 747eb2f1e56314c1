// The connector task's body.
//
// The task passes once a second until shutdown. Checking the product
// connection, connecting and the connection-state watch are the connect
// code's part of a pass; until they exist a pass is only the pause, which
// is a timed wait on the event shutdown sets, so a stop never waits for a
// full second, and which goes through the project's clock.
#include "common/clock.h"
#include "connector/product_link/product_connector.h"

namespace {
constexpr DWORD kWatchPauseMs = 1000;
}  // namespace

void CProductConnector::WatchProductConnection() {
  while (!m_shuttingDown.load()) {
    if (m_watchWake.valid()) {
      qvr::GetClock().WaitForObject(m_watchWake.get(), kWatchPauseMs);
    } else {
      qvr::GetClock().Sleep(kWatchPauseMs);
    }
  }
}

void CProductConnector::OnDisconnect() {
  // Nothing is attached before the connect code attaches the product.
}

// The connector task's body and the product link's message receiver.
//
// The task passes once a second until shutdown. Checking the product
// connection, connecting and the connection-state watch are the connect
// code's part of a pass; until they exist a pass is only the pause, which
// is a timed wait on the event shutdown sets, so a stop never waits for a
// full second, and which goes through the project's clock.
#include "common/barriers.h"
#include "common/clock.h"
#include "connector/product_link/product_connector.h"
#include "sdk/velda/receiver.h"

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

velda::result_t ProductMessageReceiver(velda::IObject* receiver, uint32_t, uint32_t, velda::IObject*, velda::IObject*,
                                       velda::IObject*, void*, uint32_t*) {
  // A framework callback frame: nothing may unwind out of here.
  return qvr::barriers::SwallowAndTrace("CON\tProductMessageReceiver", velda::kErrUnexpected, [&]() -> velda::result_t {
    if (receiver == nullptr) return velda::kErrObjectNotFound;
    void* link = velda::System(receiver)->PropertyGetPtr(velda::kPropReceiverContext);
    if (link == nullptr) return velda::kErrObjectNotFound;
    // The dispatch of product messages is the message code's; every message
    // is answered 0 until then.
    return velda::kOk;
  });
}

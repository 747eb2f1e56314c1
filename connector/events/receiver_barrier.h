// The barrier of a product event receiver's event method: whatever the
// method's publishing throws stops here and never unwinds into the
// product's event source. An agent error (from ZQCONN::Notifier::PublishEvent)
// is reported with ZQERR::SayFailure, traced at level 300 with `traceFormat`
// (its one "%ws" is the error's text) and answered with kPublishFailed; any
// other exception becomes the result ruk's framework barrier gives it,
// traced through the receiver's locator.
//
// Threading: no state; the product's event threads.
#pragma once

#include "common/barriers.h"
#include "ruk/handle_exception.h"
#include "ruk/interfaces.h"
#include "sdk/velda/results.h"

namespace connector_helpers {

// What a receiver answers when the agent refused its event.
constexpr ruk::result_t kPublishFailed = velda::kErrUnexpected;

template <class Operation>
ruk::result_t ReceiverBarrier(ruk::IServiceLocator* locator, qvr::barriers::Place place, const char* traceFormat,
                              Operation&& operation) noexcept {
  return ruk::detail::ResultBarrier(locator, "CON\t", [&]() -> ruk::result_t {
    return qvr::barriers::ReportAgentError(place, traceFormat, kPublishFailed, operation);
  });
}

}  // namespace connector_helpers

// A notifier call made on a thread that must not see an agent error (a
// framework delivery thread, the connector task): the error is reported to
// the agent SDK's failure report, traced with `traceFormat` (one "%ws" for
// the error's text) and dropped.
//
// Threading: no state; any thread.
#pragma once

#include "common/barriers.h"

namespace product_link {

template <class Call>
void GuardedNotify(const char* traceFormat, Call&& call) {
  qvr::barriers::ReportAgentError(QVR_HERE, traceFormat, false, [&] {
    call();
    return true;
  });
}

}  // namespace product_link

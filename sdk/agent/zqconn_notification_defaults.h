// The agent's ZQCONN::AppNotificationDefaults: which product events the agent
// keeps by default and for how long. The connector's application synchronizer
// hands it out by name ("ZQCONN::AppNotificationDefaults").
//
// An interface without a virtual destructor, its slots in order, as every
// ZQCONN interface (sdk/agent/zqconn.h).
//
// Threads: the agent calls it from its own threads, one at a time.
#pragma once

#include "sdk/agent/zqstd.h"

namespace ZQPAR {
class Params;
}  // namespace ZQPAR

namespace ZQCONN {

class AppNotificationDefaults : public ZQSTD::ZQBaseQI {
 public:
  // *defaults receives a new Params, one reference for the caller.
  virtual void GetNotificationDefaults(ZQPAR::Params** defaults) = 0;  // 3
};

}  // namespace ZQCONN

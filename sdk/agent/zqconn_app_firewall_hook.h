// The agent's ZQCONN::AppFirewallHook: the agent hands the connector the
// ports it needs open in the product's firewall. The connector's application
// synchronizer hands it out by name ("ZQCONN::AppFirewallHook").
//
// Slots: 0 AddRef, 1 Release, 2 QueryInterface, 3 SetupFirewallRules, then
// the implementation's deleting destructor.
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

class AppFirewallHook : public ZQSTD::ZQBaseQI {
 public:
  // The agent's ports; the Params stays the agent's (no reference passes).
  virtual void SetupFirewallRules(ZQPAR::Params* ports) = 0;  // 3
};

}  // namespace ZQCONN

// The agent's ZQCONN::ProfilesNotifier: the agent tells the connector of a
// change of its own profiles. The connector's application synchronizer hands
// it out by name ("ZQCONN::ProfilesNotifier").
//
// Slots: 0 AddRef, 1 Release, 2 QueryInterface, 3 OnProfilesChange, then the
// implementation's deleting destructor. The operation's name and the type of
// its one argument are this header's choice: the connector neither reads nor
// keeps the argument.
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

class ProfilesNotifier : public ZQSTD::ZQBaseQI {
 public:
  virtual void OnProfilesChange(ZQPAR::Params* profiles) = 0;  // 3
};

}  // namespace ZQCONN

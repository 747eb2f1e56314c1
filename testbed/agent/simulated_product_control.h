// The control interface of the simulated framework and product that the
// connector loaded into this process (the "VdTestControl" export of the
// vdremote.dll already loaded), for the demo's sessions.
//
// Threads: any; the module is looked up on each call.
#pragma once

#include "testbed/velda/control.h"

namespace qvr::testbed::agent {

// Null when no simulated framework is loaded.
velda::testbed::Control* LoadedSimulatedProductControl();

}  // namespace qvr::testbed::agent

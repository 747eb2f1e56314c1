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

// Loads the vdremote.dll of this program's folder, the one the connector
// loads, and takes its control before integration starts, so the product
// starts empty rather than with its installation's content. The module
// stays loaded for the rest of the process (the product keeps its state
// across the connector's loads). Null when it cannot be loaded.
velda::testbed::Control* TakeSimulatedProductControl();

}  // namespace qvr::testbed::agent

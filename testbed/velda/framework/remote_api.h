// The state of the remote library's API table: how often the framework was
// initialised (entry 0) and de-initialised (entry 1).
//
// Threading: any thread.
#pragma once

namespace velda::testbed {

int InitCount();
int DeinitCount();

}  // namespace velda::testbed

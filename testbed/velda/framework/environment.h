// The framework's environment: the registry object the connector hands over
// through the function of plug-in 5, id 0xf6ec6f57 (import row 33). The
// framework only remembers it; its owner closes it.
//
// Threading: any thread.
#pragma once

#include "sdk/velda/object.h"

namespace velda::testbed {

velda::IObject* EnvironmentObject();

}  // namespace velda::testbed

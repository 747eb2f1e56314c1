// InitEnvironment: creates the framework registry object that stands on the
// product's environment key and hands it to the framework (import row 33).
// When creating the object fails it is closed and forgotten; the "done"
// line is traced in every case.
//
// Threading: the thread that starts integration, under the product link's lock.
#pragma once

#include "sdk/velda/object.h"

// `environment` is the product link's member; it holds the object on success
// and after a failed hand-over, null after a failed creation.
velda::result_t InitEnvironment(velda::IObject** environment);

// Texts of the ruk result codes, as traces and exception descriptions show
// them.
//
// Threading: no shared state; any thread.
#pragma once

#include "ruk/basic_string.h"
#include "ruk/result.h"

namespace ruk {

// The text of a code; codes outside the tables give "Unknown result code" or,
// in the platform range, "Unknown platform result code". Throws only
// std::bad_alloc.
string16_t ResultCodeToString(result_t code);

}  // namespace ruk

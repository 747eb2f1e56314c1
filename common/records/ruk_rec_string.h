// Conversion from the object framework's string16_t to a record string.
// The record string is built on the framework root heap like any other; the
// caller's thread owns both strings.
#pragma once

#include "common/records/rec_string.h"
#include "ruk/basic_string.h"

// A new record string holding the text up to its first NUL; a failed import
// leaves it as an import failure leaves any record string (empty when new).
cRecString RukStringToRecString(const string16_t& text);

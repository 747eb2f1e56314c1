// The standard text form (S-1-5-...) of a binary SID the product hands over
// with a disk account. The bytes are checked before they are converted: a
// valid SID whose length lies within the bytes given.
//
// Safe on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "ruk/vector.h"

namespace encryption_info {

// Empty bytes give the empty text. Bytes that are no valid SID, or that the
// system cannot convert, throw ruk::ResultCodeException kErrConversionFailed (unit
// "fde_utils", line 128, empty message).
std::wstring SidBytesToText(const ruk::vector_t<uint8_t>& sid);

}  // namespace encryption_info

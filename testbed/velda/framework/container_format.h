// The bytes of a container file (layout in packaging_control.h): encoding
// for the container storage and decoding for it and for tests.
//
// Threading: pure functions; any thread.
#pragma once

#include <string>

#include "testbed/velda/framework/packaging_control.h"

namespace velda::testbed {

std::string EncodeContainer(const StoredContainer& container);
// False for bytes that are not a whole container; *out untouched then.
bool DecodeContainer(const std::string& bytes, StoredContainer* out);
// Reads and decodes a file (shared with a writer that holds it open).
bool ReadContainerFile(const std::wstring& path, StoredContainer* out);

}  // namespace velda::testbed

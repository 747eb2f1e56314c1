// The zip bytes a package writes: one entry per name in the order added,
// each deflated with zlib (or stored when deflating does not make it
// smaller), names in UTF-8 with general-purpose flag bit 11, the local time
// of the module clock as every entry's time, no 64-bit extensions: an entry
// or an archive that would need them is refused.
//
// Threading: pure functions; any thread.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace velda::testbed {

struct ZipEntry {
  std::wstring name;
  std::string bytes;
};

// False when an entry or the whole archive does not fit the 32-bit format,
// or zlib fails; *out untouched then.
bool WriteZip(const std::vector<ZipEntry>& entries, const SYSTEMTIME& time, std::string* out);

}  // namespace velda::testbed

// The framework's file functions of plug-in 3: VdGetTempFileName (a new,
// empty file with a unique name, made at once), VdCopy (a file's bytes into an
// IO object) and the file deletion (refused for a file that is open), each
// recorded as "func.3.<id>" and able to be failed; and the folder the
// temporary files are made in.
//
// Threading: any thread; the folder setting is under the state lock.
#pragma once

#include <string>

namespace velda::testbed {

// The folder temporary files go to (ends without a backslash).
std::wstring TempFolder();
// Null restores the default.
void SetTempFolder(const wchar_t* folder);

}  // namespace velda::testbed

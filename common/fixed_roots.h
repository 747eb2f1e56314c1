// The fixed roots: the registry keys under HKEY_LOCAL_MACHINE and the fixed
// folders ("c:\.log\.tasks", "C:\Temp", the common application data folder,
// the temporary folder) that the connector and the testbed open.
//
// Production reads the real ones. A test moves them to a scratch key under
// HKEY_CURRENT_USER and a private folder; every place that opens such a key or
// folder asks here first. Like the clock, each module holds its own setting
// (installed in the connector's static library directly, in each stand-in
// through its control interface); set it before threads use it.
#pragma once

#include <windows.h>

#include <string>

namespace qvr {

// The key that stands for HKEY_LOCAL_MACHINE.
HKEY MachineRoot();

// The folder that stands for a fixed folder given by its full path: the path
// itself, or, when redirected, the path below the test's folder with the
// drive's colon dropped ("c:\.log\.tasks" -> "<base>\c\.log\.tasks").
std::wstring FixedFolder(const std::wstring& path);

// True while a test has moved the roots.
bool FixedRootsRedirected();

// Moves the roots; (nullptr, nullptr) restores the real ones. The key handle
// stays owned by the caller.
void SetFixedRoots(HKEY machineRoot, const wchar_t* folderBase);

}  // namespace qvr

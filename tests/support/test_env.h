// What the project's test main gives every test: a stepped clock installed in
// this program's own copy of the connector's code and in every stand-in that
// registered a hook, and fixed roots moved to a scratch key under
// HKEY_CURRENT_USER and a private folder. After each test the scratch key and
// folder must be empty (a left-over is a failure of that test) and each hook
// checks its own leaks.
//
// Programs built with the real-time main (end-to-end tests) get neither the
// stepped clock nor moved roots, only the hooks' leak checks.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "testbed/support/seam_hook.h"
#include "testbed/support/stepped_clock.h"

namespace qvr::test {

// The running test's context.
TestContext& Current();

// Runs after the last test, before the main ends the process with the tests'
// result (nothing runs after that: no static destructor, no DLL detach).
void RunAfterTests(std::function<void()> hook);

// Deletes a folder with everything below it (read-only files too).
void RemoveFolderTree(const std::wstring& folder);

// Real-time waits for conditions, with a bound; never a bare sleep in a test.
bool WaitFor(const std::function<bool()>& condition, DWORD realTimeoutMs = 10000);

}  // namespace qvr::test

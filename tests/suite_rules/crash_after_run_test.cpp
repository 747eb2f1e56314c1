// A test that passes while a thread it started faults after the tests have
// run. The test main must report the crash (one "QVR-CRASH" line, exit 3):
// under Wine such a process would otherwise exit 0 with the success line
// printed, and pass.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "tests/support/test_env.h"

namespace {

HANDLE g_runEnded = nullptr;
HANDLE g_neverSet = nullptr;

TEST(CrashAfterTheRun, AThreadFaultsOnceTheTestsHavePassed) {
  g_runEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_neverSet = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, g_runEnded);
  ASSERT_NE(nullptr, g_neverSet);
  std::thread([] {
    ::WaitForSingleObject(g_runEnded, INFINITE);
    *static_cast<volatile int*>(nullptr) = 1;
    ::SetEvent(g_neverSet);
  }).detach();
  qvr::test::RunAfterTests([] {
    ::SetEvent(g_runEnded);
    // The main waits for the thread, which faults first: the crash, not the
    // main's own end of the process, decides the outcome.
    ::WaitForSingleObject(g_neverSet, 30000);
  });
}

}  // namespace

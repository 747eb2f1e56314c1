// A failing test in a program whose static destructor would crash. The test
// main ends the process with GoogleTest's result once the tests have run, so
// no destructor runs: the exit code is 1 and nothing reports a crash (under
// Wine a crash during exit can even turn a failure into exit 0).
#include <gtest/gtest.h>

namespace {

struct CrashesWhenDestroyed {
  bool armed = false;
  ~CrashesWhenDestroyed() {
    if (armed) *static_cast<volatile int*>(nullptr) = 1;
  }
};
CrashesWhenDestroyed g_crashesAtExit;

TEST(ExitAfterTheRun, AFailureIsReportedAndNoDestructorRuns) {
  g_crashesAtExit.armed = true;
  ADD_FAILURE() << "deliberate: the program must exit with GoogleTest's code 1";
}

}  // namespace

/*
 * Checks remote_api::GetServiceLocator, which first gets a proxy for the task manager and then
 * asks through it for the service locator. The fixture's control_ makes either step fail and
 * counts proxies and calls, so the tests see both the exception and whether the proxy was given
 * back. The last test checks how such an exception is written to the trace.
 */
#include "common/remote_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/framework_test_support.h"

namespace {

constexpr char kSignature[] = "ruk::objptr_t<ruk::IServiceLocator> remote_api::GetServiceLocator()";

class GetServiceLocatorTest : public qvr::test::FrameworkTest {
 protected:
  // The exception GetServiceLocator throws; fails the test when it throws none.
  remote_api::VeldaException Thrown() {
    // Only a VeldaException is caught; another type would leave this method and fail the test by
    // itself.
    try {
      remote_api::GetServiceLocator();
    } catch (const remote_api::VeldaException& e) {
      return e;
    }
    ADD_FAILURE() << "GetServiceLocator threw nothing";
    // Reached only after the failure is recorded; the blank exception is there because the method
    // must return one.
    return remote_api::VeldaException({"", "", "", 0}, "");
  }
};

// One failing step with the source line and the description that its exception must carry.
struct FailureCase {
  const char* failingOp;
  int line;
  const char* description;
};
// The numbers 32 and 35 are positions inside common/remote_helpers. Moving the checks there
// changes the reported line, and these rows, the running check further down and the comparison
// with 32 must follow.
const FailureCase kFailures[] = {
    {"VDGetObjectProxy", 32, "Failed to get TaskManager service, error: Not ready"},
    {"VDGetRemoteServiceLocator", 35, "Failed to get service locator, error: Not ready"},
};

TEST_F(GetServiceLocatorTest, AFailedStepThrowsItsPlaceAndReleasesTheProxy) {
  for (const FailureCase& c : kFailures) {
    // Clears the count of the previous round, so the releases counted below belong to this case
    // alone.
    control_->ClearCalls();
    control_->Fail(c.failingOp, velda::kErrNotReady);
    const remote_api::VeldaException e = Thrown();
    // There is no space between the line number and "Description:" in the text, and the comparison
    // is exact.
    EXPECT_EQ(std::string("Contract Violation! Violated argument 'vldError' at ") + kSignature +
                  " at common/remote_helpers:" + std::to_string(c.line) + "Description: " + c.description,
              e.what())
        << c.failingOp;
    EXPECT_EQ(c.line, e.where().line);
    EXPECT_EQ(c.description, e.message());
    EXPECT_EQ(0u, control_->LiveProxies()) << c.failingOp;
    const size_t releases = control_->CallCount("VDReleaseObjectProxy");
    // When the first step fails there is no proxy to release; when the second fails, the proxy
    // already obtained must be released exactly once.
    EXPECT_EQ(c.line == 32 ? 0u : 1u, releases) << c.failingOp;
  }
}

TEST_F(GetServiceLocatorTest, AProductThatIsNotRunningFailsAtTheProxy) {
  // No fault is injected here: the proxy step fails by itself with "Not found" instead of "Not
  // ready", at the same place.
  control_->SetProductRunning(false);
  const remote_api::VeldaException e = Thrown();
  EXPECT_EQ(32, e.where().line);
  EXPECT_EQ("Failed to get TaskManager service, error: Not found", e.message());
}

TEST_F(GetServiceLocatorTest, TheLocatorComesWithAReferenceAndTheProxyIsGivenBack) {
  ruk::objptr_t<ruk::IServiceLocator> locator = remote_api::GetServiceLocator();
  ASSERT_TRUE(locator);
  // The locator is still held at this point, so it doesn't depend on the proxy staying open.
  EXPECT_EQ(0u, control_->LiveProxies());
  EXPECT_EQ(1u, control_->CallCount("VDReleaseObjectProxy"));
}

TEST_F(GetServiceLocatorTest, TheTraceGivesTheDescriptionThenThePlace) {
  control_->ClearTraceLines();
  TraceVeldaException(remote_api::VeldaException({"vldError", "f()", "common/remote_helpers", 35}, "d"));
  const auto lines = control_->TraceLines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(400u, lines[0].level);
  EXPECT_EQ("\tVeldaException occured with description : d", lines[0].text);
  EXPECT_EQ(400u, lines[1].level);
  EXPECT_EQ(
      "\tException details are: Violated argument 'vldError' at f() at "
      "common/remote_helpers:35",
      lines[1].text);
}

}  // namespace

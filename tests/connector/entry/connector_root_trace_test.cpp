// The lines the root traces while it starts and stops integration, read from
// the simulated framework once the framework's root is bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/records/framework_binding.h"
#include "connector/entry/module_entry.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"
#include "tests/support/held_root.h"
#include "tests/support/sdk_test_util.h"

namespace {

using qvr::test::Catch;

class ConnectorRootTraces : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = VdTestControl();
    control_->ClearTraceLines();
  }

  // The connector's own lines ("CON\t..."), with their levels.
  std::vector<std::string> ConnectorLines() {
    std::vector<std::string> lines;
    for (const auto& line : control_->TraceLines())
      if (line.text.rfind("CON\t", 0) == 0) lines.push_back(std::to_string(line.level) + " " + line.text);
    return lines;
  }

  velda::testbed::Control* control_ = nullptr;
  qvr::test::BoundFramework bound_;
  qvr::testbed::agent::RecordingNotifier notifier_;
  // Created with the framework bound, released before it is unbound and
  // before the notifier goes.
  qvr::test::HeldRoot root_;
};

TEST_F(ConnectorRootTraces, AFailedStartTracesTheResultAndAStopTracesItsSteps) {
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { root_->StartIntegration(&notifier_); }).code);
  EXPECT_EQ(std::vector<std::string>{"300 CON\tFailed to initialize product (0x8000006b)."}, ConnectorLines());

  control_->ClearTraceLines();
  EXPECT_TRUE(root_->StopIntegration());
  EXPECT_EQ((std::vector<std::string>{"400 CON\tStopping integration...",
                                      "400 CON\tIntegration stopped, deinit product..."}),
            ConnectorLines());
}

// Nothing is built over a running link: a start on a root that is still
// active (here after a failed start) runs the whole stop first.
TEST_F(ConnectorRootTraces, AStartOnAnActiveRootStopsItFirst) {
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { root_->StartIntegration(&notifier_); }).code);
  control_->ClearTraceLines();
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { root_->StartIntegration(&notifier_); }).code);
  EXPECT_EQ(
      (std::vector<std::string>{"400 CON\tStopping integration...", "400 CON\tIntegration stopped, deinit product...",
                                "300 CON\tFailed to initialize product (0x8000006b)."}),
      ConnectorLines());
  EXPECT_TRUE(root_->StopIntegration());
}

}  // namespace

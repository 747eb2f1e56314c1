// The lines the root traces while it starts and stops integration, read from
// the simulated framework once the framework's root is bound.
#include <gtest/gtest.h>

#include <algorithm>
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

// The failure is traced before the shutdown that follows it runs; after that
// shutdown the tracer is closed and the framework unloaded, so a stop that
// follows traces nowhere.
TEST_F(ConnectorRootTraces, AFailedStartTracesTheResultBeforeItsShutdown) {
  // No product folder is set: the platform locator refuses the empty folder.
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { root_->StartIntegration(&notifier_); }).code);
  std::vector<std::string> lines = ConnectorLines();
  auto failure = std::find(lines.begin(), lines.end(), "300 CON\tFailed to initialize product (0x80000046).");
  ASSERT_NE(lines.end(), failure);
  ASSERT_NE(lines.end(), failure + 1);
  EXPECT_EQ("400 CON\tCProductConnector::DeinitProductConnector started.", *(failure + 1));
  EXPECT_EQ("400 CON\tCProductConnector::DeinitProductConnector. cVdTracer::Deinit() starts.", lines.back());
  EXPECT_EQ(nullptr, g_root);

  control_->ClearTraceLines();
  EXPECT_TRUE(root_->StopIntegration());
  EXPECT_TRUE(ConnectorLines().empty());
}

}  // namespace

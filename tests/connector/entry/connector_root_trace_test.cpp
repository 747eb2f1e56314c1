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
#include "tests/support/sdk_test_util.h"

namespace {

using qvr::test::Catch;

class ConnectorRootTraces : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = VdTestControl();
    savedRoot_ = g_root;
    g_root = control_->Root();
    control_->ClearTraceLines();
  }
  void TearDown() override {
    ZQCONN_Deinit();
    g_root = savedRoot_;
  }

  // The connector's own lines ("CON\t..."), with their levels.
  std::vector<std::string> ConnectorLines() {
    std::vector<std::string> lines;
    for (const auto& line : control_->TraceLines())
      if (line.text.rfind("CON\t", 0) == 0) lines.push_back(std::to_string(line.level) + " " + line.text);
    return lines;
  }

  velda::testbed::Control* control_ = nullptr;
  velda::IRoot* savedRoot_ = nullptr;
};

// The failure is traced before the shutdown that follows it runs; a stop
// traces its two lines before the shutdown's.
TEST_F(ConnectorRootTraces, AFailedStartTracesTheResultBeforeItsShutdownAndAStopTracesItsSteps) {
  ZQCONN::Connector* root = nullptr;
  long result = -1;
  ZQCONN_CreateConnector(nullptr, nullptr, &root, &result);
  ASSERT_NE(nullptr, root);
  qvr::testbed::agent::RecordingNotifier notifier;
  // No product folder is set: the platform locator refuses the empty folder.
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { root->StartIntegration(&notifier); }).code);
  std::vector<std::string> lines = ConnectorLines();
  auto failure = std::find(lines.begin(), lines.end(), "300 CON\tFailed to initialize product (0x80000046).");
  ASSERT_NE(lines.end(), failure);
  ASSERT_NE(lines.end(), failure + 1);
  EXPECT_EQ("400 CON\tCProductConnector::DeinitProductConnector started.", *(failure + 1));

  control_->ClearTraceLines();
  EXPECT_TRUE(root->StopIntegration());
  lines = ConnectorLines();
  ASSERT_LE(3u, lines.size());
  EXPECT_EQ((std::vector<std::string>{"400 CON\tStopping integration...",
                                      "400 CON\tIntegration stopped, deinit product...",
                                      "400 CON\tCProductConnector::DeinitProductConnector started."}),
            std::vector<std::string>(lines.begin(), lines.begin() + 3));
  root->Release();
}

}  // namespace

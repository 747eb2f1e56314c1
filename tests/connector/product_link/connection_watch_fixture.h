// A product link started against the simulated product with a recording
// agent notifier, its task driven by whole passes on the stepped clock, and
// what the tests read of the agent's and the product's side. Tear-down
// checks that every locator object and proxy taken on connect was given back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/agent/zqconn.h"
#include "testbed/agent/recording_notifier.h"
#include "tests/connector/product_link/product_link_fixture.h"

namespace qvr::test {

inline constexpr uint32_t kConnectorClass = 0xF35C70CBu;

class ConnectionWatch : public ProductLinkTest {
 public:
  void SetUp() override {
    ProductLinkTest::SetUp();
    product_ = control_->Product();
    product_->SetReady(true);
  }
  void TearDown() override {
    if (link_) link_->DeinitProductConnector();
    link_.reset();
    // Sources, statistics and facades taken on connect are all given back.
    EXPECT_EQ(0u, product_->LiveLocatorObjects());
    EXPECT_EQ(0u, control_->LiveProxies());
    ::RegDeleteTreeW(Current().machineRoot, L"SOFTWARE");
    ProductLinkTest::TearDown();
  }

  void Start() {
    link_ = std::make_unique<CProductConnector>();
    ASSERT_EQ(0, link_->InitProductConnector(&notifier_));
    ASSERT_TRUE(WaitFor([&] { return link_->WatchPasses() >= 1; }));
  }

  // Lets the pool thread run n more whole passes: stepped time moves on in
  // small steps until the task has counted them.
  void Passes(uint32_t n) {
    const uint32_t target = link_->WatchPasses() + n;
    for (int guard = 0; guard < 400 && link_->WatchPasses() < target; ++guard) {
      Current().clock->Advance(100);
      WaitFor([&] { return link_->WatchPasses() >= target; }, 10);
    }
    ASSERT_GE(link_->WatchPasses(), target);
  }

  std::vector<qvr::testbed::agent::NotifierCall> States() {
    std::vector<qvr::testbed::agent::NotifierCall> out;
    for (const auto& call : notifier_.Calls()) {
      if (call.operation == "ApplicationStateChange" || call.operation == "RtpStateChange" ||
          call.operation == "TaskStateChange")
        out.push_back(call);
    }
    return out;
  }
  size_t Running() {
    size_t count = 0;
    for (const auto& call : notifier_.CallsOf("ApplicationStateChange"))
      if (call.value1 == ZQCONN::APP_STATE_RUNNING) ++count;
    return count;
  }
  std::vector<velda::testbed::ProductMessage> ConnectorMessages(uint32_t id) {
    std::vector<velda::testbed::ProductMessage> out;
    for (const auto& message : product_->Messages())
      if (message.msgClass == kConnectorClass && message.msgId == id) out.push_back(message);
    return out;
  }
  bool Traced(const std::string& text) {
    for (const auto& line : ConnectorLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  velda::testbed::ProductControl* product_ = nullptr;
  qvr::testbed::agent::RecordingNotifier notifier_;
};

}  // namespace qvr::test

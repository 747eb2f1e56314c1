// The product link the settings synchronizers' tests start against the
// simulated product: ready, started and connected by Start.
#pragma once

#include <gtest/gtest.h>

#include "testbed/agent/recording_notifier.h"
#include "tests/connector/product_link/product_link_fixture.h"

namespace qvr::test {

class SettingsLinkTest : public ProductLinkTest {
 public:
  void SetUp() override {
    ProductLinkTest::SetUp();
    product_ = control_->Product();
  }
  // Returns once the first watch pass has connected the link.
  void StartLink() {
    product_->SetReady(true);
    link_ = std::make_unique<CProductConnector>();
    ASSERT_EQ(0, link_->InitProductConnector(&notifier_));
    ASSERT_TRUE(WaitFor([&] { return link_->WatchPasses() >= 1; }));
    ASSERT_TRUE(link_->Connected());
  }

  velda::testbed::ProductControl* product_ = nullptr;
  qvr::testbed::agent::RecordingNotifier notifier_;
};

}  // namespace qvr::test

// Many start/stop cycles of the product link, in a program of their own that
// runs alone: under Wine, a process that builds and tears down the link
// hundreds of times while other processes of the same prefix run beside it
// sometimes stops in the middle (its Windows threads gone, one Wine thread
// left), which no code of ours can see or answer.
#include <gtest/gtest.h>

#include <memory>

#include "connector/product_link/product_connector.h"
#include "tests/connector/product_link/product_link_fixture.h"
#include "tests/support/process_counts.h"

namespace qvr::test {
namespace {

using ProductShutdown = ProductLinkTest;

// Many start/stop cycles leave handles, threads, framework objects and heap
// blocks where they were. Wine keeps the threads it made for registered
// waits, so both baselines are taken after a first cycle.
TEST_F(ProductShutdown, TwoHundredCyclesLeaveNothingBehind) {
  constexpr int kCycles = 200;
  link_ = std::make_unique<CProductConnector>();
  ASSERT_EQ(0, link_->InitProductConnector(nullptr));
  link_->DeinitProductConnector();
  const LinkFootprint before = Footprint();
  const long handles = ProcessHandleCount();
  const long threads = ProcessThreadCount();
  ASSERT_LT(0, handles);
  ASSERT_LT(0, threads);
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    ASSERT_EQ(0, link_->InitProductConnector(nullptr)) << "cycle " << cycle;
    link_->DeinitProductConnector();
    control_->ClearCalls();
    control_->ClearTraceLines();
  }
  EXPECT_EQ(before, Footprint());
  // Threads and their handles go away when the threads have ended. Wine's
  // own thread pool takes a handle or two now and then and drops them again
  // later, so a few more or fewer than before are its; a handle lost per
  // cycle would be hundreds.
  constexpr long kWineSlack = 4;
  EXPECT_TRUE(WaitFor([&] { return ProcessHandleCount() <= handles + kWineSlack; }, 5000))
      << handles << " handles before, " << ProcessHandleCount() << " after";
  EXPECT_TRUE(WaitFor([&] { return ProcessThreadCount() <= threads; }, 5000))
      << threads << " threads before, " << ProcessThreadCount() << " after";
}

}  // namespace
}  // namespace qvr::test

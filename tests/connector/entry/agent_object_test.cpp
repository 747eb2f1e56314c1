// The agent-facing object base, the owning pointer, the name comparison of
// every interface query, and the trace entry before the framework exists.
#include <gtest/gtest.h>

#include <thread>

#include "common/records/framework_binding.h"
#include "connector/entry/agent_object.h"
#include "sdk/agent/zqbase_impl.h"

namespace {

// Shared by the tests below, so each one that reads it sets it to zero first.
int g_destroyed = 0;

template <int threadSafe>
class Probe : public ZQSTD::ZQBaseImpl<ZQSTD::ZQBaseQI, threadSafe> {
 public:
  bool QueryInterface(const char*, void**) override { return false; }

 protected:
  // Protected, so a test cannot delete a Probe directly and the count can rise just through
  // Release.
  ~Probe() override { ++g_destroyed; }
};

TEST(ZQBaseImpl, ReleaseOfTheLastReferenceDestroysAndAnswersZero) {
  g_destroyed = 0;
  auto* plain = new Probe<0>();
  // A new object starts with one reference, so the first AddRef answers 2.
  EXPECT_EQ(2, plain->AddRef());
  EXPECT_EQ(1, plain->Release());
  EXPECT_EQ(0, g_destroyed);
  EXPECT_EQ(0, plain->Release());
  EXPECT_EQ(1, g_destroyed);
}

// Three threads each run 20000 balanced pairs on top of the creator's reference. A lost update
// would leave a count other than 1, and the last Release would not answer 0 or would come too
// late.
TEST(ZQBaseImpl, ThreadSafeCountSurvivesConcurrentAddRefAndRelease) {
  g_destroyed = 0;
  auto* shared = new Probe<1>();
  auto churn = [shared] {
    for (int i = 0; i < 20000; ++i) {
      shared->AddRef();
      shared->Release();
    }
  };
  std::thread a(churn), b(churn), c(churn);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(0, g_destroyed);
  EXPECT_EQ(0, shared->Release());
  EXPECT_EQ(1, g_destroyed);
}

struct Pointee {
  virtual ~Pointee() { ++g_destroyed; }
};
// Deleting one through a Pointee pointer runs both destructors and adds 2; without the virtual
// destructor the count would differ.
struct DerivedPointee : Pointee {
  ~DerivedPointee() override { ++g_destroyed; }
};

TEST(CPointer, DeletesItsPointeeThroughItsVirtualDestructor) {
  g_destroyed = 0;
  { ZQSTD::CPointer<Pointee> owner(new DerivedPointee()); }
  EXPECT_EQ(2, g_destroyed);
  { ZQSTD::CPointer<Pointee> empty; }
  EXPECT_EQ(2, g_destroyed);
  ZQSTD::CPointer<Pointee> owner(new Pointee());
  // Reset deletes the pointee it replaces, taking the count from 2 to 3.
  owner.Reset(new Pointee());
  EXPECT_EQ(3, g_destroyed);
  // Detach gives up ownership, so the caller deletes, and the owner's own destructor has nothing
  // left to delete.
  delete owner.Detach();
  EXPECT_EQ(4, g_destroyed);
}

// Covers a prefix on either side, a difference in case and a null name, which compares unequal
// instead of crashing.
TEST(InterfaceNameEquals, ComparesWholeNamesByteForByte) {
  EXPECT_TRUE(InterfaceNameEquals("ZQCONN::NetworkList3", "ZQCONN::NetworkList3"));
  EXPECT_FALSE(InterfaceNameEquals("ZQCONN::NetworkList", "ZQCONN::NetworkList3"));
  EXPECT_FALSE(InterfaceNameEquals("ZQCONN::NetworkList3", "ZQCONN::NetworkList"));
  EXPECT_FALSE(InterfaceNameEquals("zqconn::networklist3", "ZQCONN::NetworkList3"));
  EXPECT_FALSE(InterfaceNameEquals(nullptr, "ZQCONN::NetworkList3"));
}

TEST(TraceEntry, DropsLinesWithoutAFrameworkRoot) {
  // A precondition: with a framework bound, the line would not be dropped and the code checked
  // below would mean nothing.
  ASSERT_EQ(nullptr, g_root);
  EXPECT_EQ(static_cast<int32_t>(0x80000040), Trace(g_root, 300, "CON\tFailed to initialize product (%terr).", 5));
}

}  // namespace

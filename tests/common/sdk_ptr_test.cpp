/*
 * Checks the reference counting of SdkPtr with a small object that reports its own destruction.
 * Assignment and the copy calls add a reference, while Attach takes over one that the caller
 * already has and releases what was held before.
 */
#include <gtest/gtest.h>

#include "common/sdk_ptr.h"

namespace {

// Counts references and records whether it was destroyed.
struct Counted {
  // Starts at one, the creation reference, which somebody has to take over with Attach or release.
  long refs = 1;
  bool* destroyed;
  explicit Counted(bool* d) : destroyed(d) {}
  long AddRef() { return ++refs; }
  long Release() {
    long n = --refs;
    if (n == 0) {
      *destroyed = true;
      delete this;
    }
    return n;
  }
};

TEST(SdkPtr, AssignmentSharesAttachTakesOverDestructorReleases) {
  bool gone = false;
  auto* object = new Counted(&gone);
  {
    SdkPtr<Counted> shared;
    EXPECT_EQ(object, shared = object);
    EXPECT_EQ(2, object->refs);
    shared = object;  // assigning what it holds keeps it alive
    EXPECT_EQ(2, object->refs);
    SdkPtr<Counted> owner;
    owner.Attach(object);  // takes the creation reference
    EXPECT_EQ(2, object->refs);
  }
  // Two references were left, one in each holder. Both destructors had to release for the count to
  // reach zero.
  EXPECT_TRUE(gone);
}

TEST(SdkPtr, CopyToAndCopyOutAddAReference) {
  bool gone = false;
  SdkPtr<Counted> held;
  held.Attach(new Counted(&gone));
  EXPECT_FALSE(held.CopyTo(nullptr));
  Counted* out = nullptr;
  EXPECT_TRUE(held.CopyTo(&out));
  EXPECT_EQ(held.get(), out);
  EXPECT_EQ(2, out->refs);
  out->Release();
  SdkPtr<Counted> destination;
  EXPECT_EQ(&destination, &held.CopyOut(destination));
  EXPECT_EQ(2, held->refs);
  // Attaching null releases the held reference, taking the count from two back to one, so that
  // held is the last owner.
  destination.Attach(nullptr);
  SdkPtr<Counted> empty;
  // Starts as a non-null marker that is never followed, to show that an empty holder succeeds and
  // writes null instead of leaving the output alone.
  Counted* none = reinterpret_cast<Counted*>(0x1);
  EXPECT_TRUE(empty.CopyTo(&none));
  EXPECT_EQ(nullptr, none);
  held.Attach(nullptr);
  EXPECT_TRUE(gone);
}

}  // namespace

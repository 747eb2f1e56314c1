// What every record-model test stands on: the record code bound to the
// simulated framework's root, the test records' descriptors registered, and
// at the end a balanced heap and nothing left registered.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testbed/velda/control.h"
#include "tests/records/test_records.h"
#include "tests/support/bound_framework.h"

namespace qvr::test {

class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const cSerDescriptor* descriptor : kTestDescriptors) {
      ASSERT_EQ(0, control_->Root()->RegisterSerializableDescriptor(descriptor));
    }
    control_->ClearCalls();
  }
  void TearDown() override {
    control_->ClearFaults();
    for (const cSerDescriptor* descriptor : kTestDescriptors) {
      EXPECT_EQ(0, control_->Root()->UnregisterSerializableDescriptor(descriptor));
    }
    EXPECT_EQ(0u, control_->LiveHeapBlocks());
  }

  velda::testbed::Control& Framework() { return *control_; }
  size_t Calls(const char* op) { return control_->CallCount(op); }
  size_t HeapBlocks() { return control_->LiveHeapBlocks(); }

 private:
  BoundFramework framework_;
  velda::testbed::Control* control_ = &framework_.control();
};

// The text of a record string, for assertions.
inline std::wstring Text(const cRecString& string) { return std::wstring(string.c_str(), string.length()); }

}  // namespace qvr::test

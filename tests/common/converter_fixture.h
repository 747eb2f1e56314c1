// The fixture of the converter's tests: the simulated framework bound as
// the root with the test records' descriptors registered, and the helpers
// both directions' tests use (Params as dump text, trace lines).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/converter.h"
#include "common/params_dump.h"
#include "common/records/framework_services.h"
#include "testbed/velda/control.h"
#include "tests/common/converter_test_records.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {

class ConverterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = VdTestControl();
    for (const cSerDescriptor* descriptor : kConverterTestDescriptors) {
      ASSERT_EQ(0, control_->Root()->RegisterSerializableDescriptor(descriptor));
    }
    control_->ClearTraceLines();
  }
  void TearDown() override {
    for (const cSerDescriptor* descriptor : kConverterTestDescriptors) {
      EXPECT_EQ(0, control_->Root()->UnregisterSerializableDescriptor(descriptor));
    }
  }

  static std::wstring Dump(ZQPAR::Params* params) {
    qvr::test::Ref<ZQPAR::ParamsValue> top;
    ZQPAR::CreateValue(params, top.out());
    return ParamsToText(L"", L"", top.get(), true);
  }
  // The record converted under flags, as dump text; the result goes to *result.
  static std::wstring Convert(cSerializable* record, uint32_t flags, int32_t* result = nullptr,
                              cTYUnsupportedFields* list = nullptr) {
    ZQParams context(nullptr, flags, nullptr, list);
    const int32_t converted = context.Serialize(record);
    if (result != nullptr) *result = converted;
    return Dump(context.Params());
  }
  std::vector<std::string> TraceTexts() {
    std::vector<std::string> texts;
    for (const auto& line : control_->TraceLines()) texts.push_back(std::to_string(line.level) + " " + line.text);
    return texts;
  }
  static std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
  size_t LiveBlocks() { return control_->LiveHeapBlocks(); }

  qvr::test::BoundFramework bound_;
  velda::testbed::Control* control_ = nullptr;
};

// The dump text of a tree given as its lines (the leading empty line added).
inline std::wstring Lines(std::initializer_list<const wchar_t*> lines) {
  std::wstring text = L"\n";
  for (const wchar_t* line : lines) text += std::wstring(line) + L"\n";
  return text;
}

}  // namespace qvr::test

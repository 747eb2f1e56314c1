/*
 * Checks that TRACE_METHOD writes one line made of the module tag, the method name and the
 * numbered arguments, and that neither a bad format nor an absent root disturbs the caller. Lines
 * are cleared first and read back through control_.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/method_trace.h"
#include "tests/common/framework_test_support.h"

namespace {

using qvr::test::FrameworkTest;

class MethodTraceTest : public FrameworkTest {
 protected:
  std::vector<velda::testbed::TraceLine> Lines() { return control_->TraceLines(); }
};

TEST_F(MethodTraceTest, NamesTheMethodAfterTheModuleTag) {
  control_->ClearTraceLines();
  TRACE_METHOD(300, "CON", "ApsObjectsManager::IsApsObject", L"id %1%, name %2%", 5, L"APS1");
  auto lines = Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(300u, lines[0].level);
  EXPECT_EQ("CON\t[ApsObjectsManager::IsApsObject] id 5, name APS1", lines[0].text);
}

TEST_F(MethodTraceTest, AFormatErrorIsTracedWithFileAndLine) {
  control_->ClearTraceLines();
  // The macro reports its own line, so this statement must stay directly above it.
  const int line = __LINE__ + 1;
  TRACE_METHOD(400, "CON", "Test::Run", L"%1% and %2%", 1);
  auto lines = Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(400u, lines[0].level);
  const std::string& text = lines[0].text;
  EXPECT_EQ(0u, text.find("Trace format error: '")) << text;
  const std::string tail = "' at method_trace_test.cpp:" + std::to_string(line);
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(tail, text.substr(text.size() - tail.size())) << text;
}

TEST_F(MethodTraceTest, NothingEscapesWithoutARoot) {
  qvr::test::BoundFramework none(nullptr);
  TRACE_METHOD(400, "CON", "Test::Run", L"%1%", 1);
  // Nothing is expected in words: the test passes if neither call throws. This one also has an
  // argument too few, so the error path runs without a root too.
  TRACE_METHOD(400, "CON", "Test::Run", L"%1% %2%", 1);
}

TEST_F(MethodTraceTest, AMarkedFormatIsHandedOnAndFormattedBehindTheMarker) {
  control_->ClearTraceLines();
  const char* format = TRACE_MARKED_FORMAT("\"CON\"\t[FLE] Failed to get encryption status (%d).");
  EXPECT_EQ(0, memcmp(format, "\x01\xD8\xAD\xFE\x9F\xDA\xC9\xBF", kTraceFormatMarkerSize));
  // Trace gets the pointer with the marker still in front, yet the traced text starts behind it,
  // with 7 put in for %d.
  Trace(g_root, 350, format, 7);
  auto lines = Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(350u, lines[0].level);
  EXPECT_EQ("\"CON\"\t[FLE] Failed to get encryption status (7).", lines[0].text);
}

}  // namespace

/*
 * Checks the exception barriers that stand between this code and the agent. One group turns C++
 * exceptions into agent errors, another swallows and traces them, and ReportAgentError reports an
 * agent error and returns a fallback. The tests throw from small lambdas, then compare the code,
 * the trace lines and the failure reports seen through the control objects. Agent errors are
 * counted objects, so several tests end by checking that no error object is left alive.
 */
#include "common/barriers.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "testbed/agent_sdk/control.h"
#include "tests/common/framework_test_support.h"

namespace {

using qvr::test::FrameworkTest;

// Starts each test with an empty trace and a reset SDK control, so that exact comparisons of trace
// lines, reports and live objects see just what the test itself caused.
class BarriersTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    control_->ClearTraceLines();
    ZqmxstdControl()->Reset();
  }
  // Joins level and text with a space, so a line of level 300 reads "300 CON\tStop: boom".
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& line : control_->TraceLines()) texts.push_back(std::to_string(line.level) + " " + line.text);
    return texts;
  }
  // Being noreturn, it can be the whole body of a lambda declared to return int or bool. Being
  // static, it can be called from lambdas without captures, which the function pointers in the
  // case tables require.
  [[noreturn]] static void ThrowAgentError(long code) { ZQERR_throwError("ZQSTD", code, __FILE__, __LINE__, nullptr); }
};

// A concern's own failures of the product, as a concern lists them.
struct ProductStepFailed {};
// Not named in the barrier's list itself; it is matched through its listed base std::logic_error.
struct ProductCallFailed : std::logic_error {
  ProductCallFailed() : std::logic_error("call") {}
};

using Operation = void (*)();
// This wrapper and the next give two barriers one plain signature, so that CaughtAgentErrorCode
// can take either as a function pointer. The second also fixes the list of failure types.
void ThroughRaiseToAgent(Operation operation) { qvr::barriers::RaiseToAgent(operation); }
void ThroughUnavailableOn(Operation operation) {
  qvr::barriers::RaiseToAgentUnavailableOn<ProductStepFailed, std::logic_error>(operation);
}

// The agent error the barrier let out (0 for none).
long CaughtAgentErrorCode(void (*barrier)(Operation), Operation operation) {
  try {
    barrier(operation);
  } catch (ZQERR::Error* caught) {
    // The owner releases the caught error on return, which the live-object checks rely on. A null
    // error gives -1, to keep it apart from 0, where nothing was thrown.
    AgentErrorOwner error(caught);
    return error ? error->GetId() : -1;
  }
  return 0;
}

TEST_F(BarriersTest, RaiseToAgentTurnsEachExceptionIntoItsAgentError) {
  struct Case {
    void (*operation)();
    long code;
  };
  const Case cases[] = {
      {[] {}, 0},
      {[] { ThrowAgentError(ZQSTDERR_OUT_OF_RANGE); }, ZQSTDERR_OUT_OF_RANGE},
      {[] { throw std::bad_alloc(); }, ZQSTDERR_NO_MEMORY},
      {[] { throw std::runtime_error("x"); }, ZQSTDERR_OPERATION_FAILED},
      {[] { throw 7; }, ZQSTDERR_OPERATION_FAILED},
  };
  // The index is printed on failure because these cases carry no name.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].code, CaughtAgentErrorCode(ThroughRaiseToAgent, cases[i].operation)) << i;
  EXPECT_EQ(0, ZqmxstdControl()->LiveObjects(qvr::testbed::agent_sdk::ObjectKind::Error));
}

TEST_F(BarriersTest, RaiseToAgentUnavailableOnTurnsTheListedFailuresInto1195) {
  struct Case {
    const char* name;
    void (*operation)();
    long code;
  };
  const Case cases[] = {
      {"no exception", [] {}, 0},
      {"agent error", [] { ThrowAgentError(ZQSTDERR_OUT_OF_RANGE); }, ZQSTDERR_OUT_OF_RANGE},
      {"first listed", [] { throw ProductStepFailed(); }, ZQSTDERR_PRODUCT_UNAVAILABLE},
      {"second listed", [] { throw std::logic_error("x"); }, ZQSTDERR_PRODUCT_UNAVAILABLE},
      {"derived from a listed one", [] { throw ProductCallFailed(); }, ZQSTDERR_PRODUCT_UNAVAILABLE},
      {"memory", [] { throw std::bad_alloc(); }, ZQSTDERR_NO_MEMORY},
      {"not listed", [] { throw std::runtime_error("x"); }, ZQSTDERR_OPERATION_FAILED},
      {"not an exception class", [] { throw 7; }, ZQSTDERR_OPERATION_FAILED},
  };
  // An agent error passes with its own code, and memory failure keeps its own code too; the listed
  // types alone become the unavailable error, and the rest end as a failed operation.
  for (const Case& c : cases) EXPECT_EQ(c.code, CaughtAgentErrorCode(ThroughUnavailableOn, c.operation)) << c.name;
  EXPECT_EQ(0, ZqmxstdControl()->LiveObjects(qvr::testbed::agent_sdk::ObjectKind::Error));
}

TEST_F(BarriersTest, SwallowAndTraceReturnsTheFallbackAndTracesWhatWasCaught) {
  EXPECT_EQ(5, qvr::barriers::SwallowAndTrace("CON\tStop", 9, [] { return 5; }));
  EXPECT_EQ(9, qvr::barriers::SwallowAndTrace("CON\tStop", 9, []() -> int { throw std::runtime_error("boom"); }));
  EXPECT_EQ(9, qvr::barriers::SwallowAndTrace("CON\tStop", 9, []() -> int { throw 1; }));
  EXPECT_EQ(9, qvr::barriers::SwallowAndTrace("CON\tStop", 9, []() -> int { ThrowAgentError(1195); }));
  qvr::barriers::CallbackBarrier("CON\tJob", [] { throw std::logic_error("late"); });
  // Five calls give four lines: the first returned 5 without throwing and left no trace. Something
  // that is not a std::exception has no text to show, so it is traced as unknown.
  const std::vector<std::string> expected = {"300 CON\tStop: boom", "300 CON\tStop: unknown exception",
                                             "300 CON\tStop: agent error 1195", "300 CON\tJob: late"};
  EXPECT_EQ(expected, Texts());
  // The swallowed agent error was released.
  EXPECT_EQ(0, ZqmxstdControl()->LiveObjects(qvr::testbed::agent_sdk::ObjectKind::Error));
}

TEST_F(BarriersTest, SwallowAndTraceWithoutANameTracesNothing) {
  EXPECT_EQ(4, qvr::barriers::SwallowAndTrace(nullptr, 4, []() -> int { throw std::runtime_error("quiet"); }));
  // The form without a fallback value, for an operation that returns nothing.
  qvr::barriers::SwallowAndTrace(nullptr, [] { ThrowAgentError(1195); });
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(0, ZqmxstdControl()->LiveObjects(qvr::testbed::agent_sdk::ObjectKind::Error));
}

TEST_F(BarriersTest, ReportAgentErrorReportsTracesReleasesAndReturnsTheFailure) {
  // Taken once and kept, so that the file and line in the report can be compared with the very
  // place passed in.
  const qvr::barriers::Place place = QVR_HERE;
  const int result = qvr::barriers::ReportAgentError(place, "CON\tX failed: %ws", -1,
                                                     []() -> int { ThrowAgentError(ZQSTDERR_OUT_OF_RANGE); });
  EXPECT_EQ(-1, result);
  const auto reports = ZqmxstdControl()->FailureReports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(5, reports[0].severity);
  EXPECT_TRUE(reports[0].hadError);
  EXPECT_EQ(ZQSTDERR_OUT_OF_RANGE, reports[0].code);
  EXPECT_EQ(L"", reports[0].text);
  EXPECT_EQ(place.line, reports[0].line);
  EXPECT_EQ(place.file, reports[0].file);
  const auto texts = Texts();
  ASSERT_EQ(1u, texts.size());
  // The %ws in the format is filled with the message of the report, so trace and report carry the
  // same text. Copying it character by character suits plain ASCII.
  EXPECT_EQ("300 CON\tX failed: " + std::string(reports[0].message.begin(), reports[0].message.end()), texts[0]);
  EXPECT_EQ(0, ZqmxstdControl()->LiveObjects(qvr::testbed::agent_sdk::ObjectKind::Error));
}

TEST_F(BarriersTest, ReportAgentErrorPutsANoMemoryErrorInPlaceOfANullOne) {
  // The thrown pointer has the agent error type but is null, so the barrier has no code to read
  // and reports one for lack of memory. The null format turns the trace off, not the report.
  EXPECT_FALSE(qvr::barriers::ReportAgentError(QVR_HERE, nullptr, false,
                                               []() -> bool { throw static_cast<ZQERR::Error*>(nullptr); }));
  const auto reports = ZqmxstdControl()->FailureReports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_TRUE(reports[0].hadError);
  EXPECT_EQ(ZQSTDERR_NO_MEMORY, reports[0].code);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(0, ZqmxstdControl()->LiveObjects(qvr::testbed::agent_sdk::ObjectKind::Error));
}

TEST_F(BarriersTest, ReportAgentErrorLetsOtherExceptionsPassAndSuccessThrough) {
  EXPECT_EQ(3, qvr::barriers::ReportAgentError(QVR_HERE, nullptr, -1, [] { return 3; }));
  // This barrier handles agent errors alone; a C++ exception goes on to the caller and leaves no
  // report.
  EXPECT_THROW(qvr::barriers::ReportAgentError(QVR_HERE, nullptr, -1, []() -> int { throw std::bad_alloc(); }),
               std::bad_alloc);
  EXPECT_TRUE(ZqmxstdControl()->FailureReports().empty());
}

}  // namespace

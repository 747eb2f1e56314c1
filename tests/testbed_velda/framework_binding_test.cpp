// The framework binding: lazy resolution through the root and the trace entry,
// with the framework's trace function formatting each line.
#include "common/records/framework_binding.h"

#include <gtest/gtest.h>

#include <functional>

#include "sdk/velda/ids.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"

namespace {

using velda::testbed::CallRecord;

// Checks how framework functions are found on first use and how a trace line gets from Trace to
// the framework. Resolve asks slot 14 of the bound root for a function by plugin id, function id
// and flags, and the pointer stays in the LazyFunction for later calls; Trace finds its own
// function through g_vdTrace in the same way. The lazy functions are globals shared by the tests,
// and the tests that count lookups need them unresolved at the start. Results are read from the
// control's call log and its trace lines.
class FrameworkBindingTest : public ::testing::Test {
 protected:
  void SetUp() override { control_ = VdTestControl(); }
  // Picks the lookups out of the call log in their order, so other logged calls cannot disturb a
  // count.
  std::vector<CallRecord> Resolutions() {
    std::vector<CallRecord> calls;
    for (const CallRecord& call : control_->Calls())
      if (call.op == "root.14") calls.push_back(call);
    return calls;
  }

  velda::testbed::Control* control_ = nullptr;
  qvr::test::BoundFramework bound_;
};

// One expected lookup: the two ids and the flags must equal the three arguments the root is called
// with.
struct LazyCase {
  velda::LazyFunction* lazy;
  uint32_t pluginId;
  uint32_t functionId;
  uint32_t flags;
};

TEST_F(FrameworkBindingTest, EachLazyFunctionIsResolvedOnceThroughRootSlot14) {
  const LazyCase cases[] = {
      {&g_vdStrImport, 38, 0x0a02700b, 0},       {&g_vdStrCompare, 38, 0xcb15477b, 0},
      {&g_vdStrFindOneOf, 38, 0x7ca05251, 0},    {&g_vdStrFind, 38, 0x3ee390d3, 0},
      {&g_vdCodePageConvert, 38, 0x10a92e27, 0}, {&g_vdToLower, 38, 0xba2d0c6f, 0},
      {&g_vdDateTimeNow, 5, 0x3a5a2bbe, 0},      {&g_vdTrace, 1, 0x5ec5256c, 2},
      {&g_vdTextFormat, 1, 0x1e98f2ee, 2},       {&g_vdDateTimeFromParts, 1, 0x0e262b4f, 0},
      {&g_vdRewriteText, 38, 0xdae8a8d0, 0},
  };
  for (const LazyCase& c : cases) {
    // Emptied each round so that the count of one below belongs to this function alone.
    control_->ClearCalls();
    void* first = velda::Resolve(*c.lazy);
    // This call must be answered from the kept pointer; a second lookup would make the count 2.
    void* second = velda::Resolve(*c.lazy);
    EXPECT_NE(nullptr, first) << std::hex << c.functionId;
    EXPECT_EQ(first, second) << std::hex << c.functionId;
    auto calls = Resolutions();
    ASSERT_EQ(1u, calls.size()) << std::hex << c.functionId;
    // The recorded object is the address of the function field itself, the place where the found
    // pointer is kept.
    EXPECT_EQ(&c.lazy->function, calls[0].object) << std::hex << c.functionId;
    EXPECT_EQ((std::vector<uint32_t>{c.pluginId, c.functionId, c.flags}), calls[0].args) << std::hex << c.functionId;
  }
}

TEST_F(FrameworkBindingTest, NothingIsResolvedWithoutRoot) {
  qvr::test::BoundFramework none(nullptr);
  EXPECT_EQ(nullptr, velda::Resolve(g_vdTrace));
  // A valid root is passed as an argument and still does not help: the lookup goes through the
  // bound root, which is null here.
  EXPECT_EQ(kTraceUnavailable, Trace(control_->Root(), 400, "CON\tnot delivered"));
  EXPECT_EQ(0u, control_->CallCount("root.14"));
  EXPECT_TRUE(control_->TraceLines().empty());
}

TEST_F(FrameworkBindingTest, TraceIsDroppedWhileItsFunctionCannotBeHadAndResolvedLater) {
  // Only the first lookup is planned to fail, so "first" is lost and the later lines get through.
  control_->Fail("root.14", velda::kErrNotFound);
  EXPECT_EQ(kTraceUnavailable, Trace(g_root, 400, "CON\tfirst"));
  // The pointer stays null after a failed lookup, which is what lets the next Trace try again.
  EXPECT_EQ(nullptr, g_vdTrace.function);
  EXPECT_EQ(velda::kOk, Trace(g_root, 400, "CON\tsecond"));
  EXPECT_EQ(velda::kOk, Trace(g_root, 400, "CON\tthird"));
  // Three traces need two lookups: the failed one and the one for "second"; "third" uses the kept
  // pointer.
  EXPECT_EQ(2u, control_->CallCount("root.14"));
  auto lines = control_->TraceLines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("CON\tsecond", lines[0].text);
}

TEST_F(FrameworkBindingTest, TraceReturnsTheTraceFunctionsResult) {
  // The op name is built from plugin id 1 and function id 5ec5256c, the pair g_vdTrace is looked
  // up with, so the call itself fails and not its lookup.
  control_->Fail("func.1.5ec5256c", velda::Code(0x80000045u));
  EXPECT_EQ(velda::Code(0x80000045u), Trace(g_root, 300, "CON\tx"));
}

// Each row needs other argument types, so the variadic call is wrapped in a closure and run later
// by the loop.
struct FormatCase {
  const char* name;
  std::function<int32_t()> trace;
  uint32_t level;
  const char* text;
};

// In a narrow format %s takes a narrow string, while %S and %ws take a wide one. %terr is an
// addition to the C formats: it takes one result code and prints 0x with eight hex digits, so
// success gives 0x00000000.
TEST_F(FrameworkBindingTest, TheTraceFunctionFormatsWithMicrosoftSemantics) {
  // The mixed row has an argument after %terr: 16 comes out as 10 in hex only if %terr consumed
  // exactly one argument. In the last row %% must be taken first, so that %%terr prints as text
  // and consumes nothing.
  const FormatCase cases[] = {
      {"%terr", [] { return Trace(g_root, 300, "CON\tFailed (%terr).", velda::kErrNotInitialized); }, 300,
       "CON\tFailed (0x8000006b)."},
      {"%terr of success", [] { return Trace(g_root, 400, "done (%terr)", 0); }, 400, "done (0x00000000)"},
      {"%S", [] { return Trace(g_root, 500, "CON\tPolicy::GetSection. %S", L"NetWatch"); }, 500,
       "CON\tPolicy::GetSection. NetWatch"},
      {"%ws", [] { return Trace(g_root, 400, "Exception: %ws", L"wide text"); }, 400, "Exception: wide text"},
      {"%s", [] { return Trace(g_root, 400, "Tracer for '%s' started", "QVRCon.dll"); }, 400,
       "Tracer for 'QVRCon.dll' started"},
      {"%I64x", [] { return Trace(g_root, 200, "id %I64x", 0x123456789abcULL); }, 200, "id 123456789abc"},
      {"mixed",
       [] { return Trace(g_root, 350, "%s %d %S %terr %I64x|", "a", -5, L"b", velda::Code(0x80000046u), 16ULL); },
       350, "a -5 b 0x80000046 10|"},
      {"%%terr", [] { return Trace(g_root, 400, "100%% %%terr"); }, 400, "100% %terr"},
  };
  for (const FormatCase& c : cases) {
    control_->ClearTraceLines();
    EXPECT_EQ(velda::kOk, c.trace()) << c.name;
    auto lines = control_->TraceLines();
    ASSERT_EQ(1u, lines.size()) << c.name;
    EXPECT_EQ(c.level, lines[0].level) << c.name;
    EXPECT_EQ(c.text, lines[0].text) << c.name;
  }
}

TEST_F(FrameworkBindingTest, TheTraceFunctionRefusesAMissingRoot) {
  // The framework is bound here, so the trace function is found and the refusal is its own; that
  // is why the result is not kTraceUnavailable.
  EXPECT_EQ(velda::kErrInvalidArgument, Trace(nullptr, 400, "CON\tno root"));
  EXPECT_TRUE(control_->TraceLines().empty());
}

struct Delivered {
  std::string text;
  uint32_t level;
};
// Output is a plain function with no test object to write to, so the lines go to a global that the
// test has to clear itself.
std::vector<Delivered> g_delivered;
void Output(const char* text, uint32_t, uint32_t level) { g_delivered.push_back({text, level}); }

TEST_F(FrameworkBindingTest, LinesWithinTheRootsTraceLevelReachTheOutputCallback) {
  g_delivered.clear();
  velda::ISystem* root = velda::System(g_root);
  ASSERT_EQ(velda::kOk, root->PropertySetPtr(velda::kPropTraceOutput, reinterpret_cast<void*>(&Output)));
  // The limit is inclusive: with 400 set, the line at 400 is delivered and the one at 500 is not.
  ASSERT_EQ(velda::kOk, root->TraceLevelSet(velda::kTraceLevelSetOp, 400, 0));
  Trace(g_root, 400, "kept and delivered %d", 1);
  Trace(g_root, 500, "kept only");
  ASSERT_EQ(1u, g_delivered.size());
  EXPECT_EQ("kept and delivered 1", g_delivered[0].text);
  EXPECT_EQ(400u, g_delivered[0].level);
  // The level gates delivery only; the control keeps both lines.
  EXPECT_EQ(2u, control_->TraceLines().size());
}

}  // namespace

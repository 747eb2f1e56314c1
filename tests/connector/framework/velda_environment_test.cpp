// InitEnvironment: the environment registry object and its hand-over.
#include "connector/framework/velda_environment.h"

#include <gtest/gtest.h>

#include "common/records/framework_binding.h"
#include "connector/framework/velda_imports.h"
#include "connector/framework/velda_loader.h"
#include "testbed/velda/control.h"

namespace {

using velda::testbed::TraceLine;

// The code goes in as text, with eight lower-case hex digits: 0x8000004B is expected as
// "0x8000004b".
constexpr char kDoneFormat[] = "CON\tCVeldaLoader::InitEnvironment. done (%s)";

// Needs both halves of the binding: Load sets g_root, and resolving the import table through it
// fills g_vdSetEnvironment, without which InitEnvironment refuses to start. The records are
// cleared last, so the calls and trace lines a test sees come from its own steps and not from
// loading.
class InitEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_ = VdTestControl();
    ASSERT_EQ(velda::kOk, loader_.Load(::GetModuleHandleW(nullptr), 0x110001, 0));
    ASSERT_EQ(velda::kOk, g_root->ResolveImportTable(nullptr, g_veldaImportTable, 2));
    control_->ClearCalls();
    control_->ClearTraceLines();
  }

  static std::string Done(const char* code) {
    char text[128];
    // _snprintf writes no terminator when the text fills the buffer. A ten-character code gives 52
    // characters, well inside the 128.
    _snprintf(text, sizeof text, kDoneFormat, code);
    return text;
  }

  velda::testbed::Control* control_ = nullptr;
  CVeldaLoader loader_{nullptr};
};

TEST_F(InitEnvironmentTest, CreatesTheReadOnlyEnvironmentObjectAndHandsItOver) {
  velda::IObject* environment = nullptr;
  EXPECT_EQ(velda::kOk, InitEnvironment(&environment));
  ASSERT_NE(nullptr, environment);

  auto info = control_->RegistryObject(environment);
  EXPECT_TRUE(info.found);
  EXPECT_EQ(L"HKEY_LOCAL_MACHINE\\Software\\OstrovanLab\\protected\\TRV10\\environment", info.path);
  EXPECT_TRUE(info.readOnly);
  EXPECT_TRUE(info.created);
  EXPECT_EQ(environment, control_->EnvironmentObject());

  // The second path is passed with its length, 12 bytes.
  std::vector<velda::testbed::CallRecord> sets;
  for (auto& call : control_->Calls())
    if (call.op == "sys.58") sets.push_back(call);
  ASSERT_EQ(2u, sets.size());
  // The two calls arrive in path order, product key first and "environment" second. Only the
  // second carries a length, 11 characters plus the terminator; the first passes 0 there. The cast
  // turns -12 into 0xFFFFFFF4, the form in which the arguments are recorded.
  EXPECT_EQ((std::vector<uint32_t>{0x20901005, 0, static_cast<uint32_t>(-12)}), sets[0].args);
  EXPECT_EQ((std::vector<uint32_t>{0x20901005, 12, static_cast<uint32_t>(-12)}), sets[1].args);

  auto lines = control_->TraceLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(400u, lines[0].level);
  EXPECT_EQ(Done("0x00000000"), lines[0].text);
  // After success the object stays open and belongs to the caller, who has to close it.
  EXPECT_EQ(velda::kOk, velda::System(environment)->ObjectClose());
}

// skip is the number of calls of op that go through before one fails, which tells apart two steps
// using the same entry: sys.58 with 0 fails on the first path, with 1 on the second.
struct StepFailure {
  const char* op;
  int skip;
};
const StepFailure kStepFailures[] = {
    {"sys.19", 0},  // creation
    {"sys.58", 0},  // product key path
    {"sys.7", 0},   // read-only flag
    {"sys.58", 1},  // "environment"
    {"sys.20", 0},  // finishing creation
};

TEST_F(InitEnvironmentTest, AFailedCreationStepClosesAndForgetsTheObject) {
  for (const StepFailure& step : kStepFailures) {
    control_->ClearTraceLines();
    control_->Fail(step.op, velda::Code(0x80000045u), step.skip);
    // A non-null start value makes the later null check meaningful: InitEnvironment must have
    // written the null itself.
    velda::IObject* environment = reinterpret_cast<velda::IObject*>(static_cast<uintptr_t>(0x1));
    EXPECT_EQ(velda::Code(0x80000045u), InitEnvironment(&environment)) << step.op << step.skip;
    EXPECT_EQ(nullptr, environment) << step.op << step.skip;
    EXPECT_TRUE(control_->LiveObjects().empty()) << step.op << step.skip;
    // Creation did not finish, so the hand-over must not have happened.
    EXPECT_EQ(nullptr, control_->EnvironmentObject());

    auto lines = control_->TraceLines();
    // The error line at level 300 comes first and the done line at 400 still follows, both with
    // the same code.
    ASSERT_EQ(2u, lines.size()) << step.op << step.skip;
    EXPECT_EQ(300u, lines[0].level);
    EXPECT_EQ("CON\tCVeldaLoader::InitEnvironment. error creating environment registry key (0x80000045)",
              lines[0].text);
    EXPECT_EQ(400u, lines[1].level);
    EXPECT_EQ(Done("0x80000045"), lines[1].text);
  }
}

TEST_F(InitEnvironmentTest, AFailedHandOverKeepsTheObjectAndReturnsItsResult) {
  // The operation name is made of plugin 5 and function f6ec6f57, the import behind
  // g_vdSetEnvironment. The object is complete by then, so unlike a failed creation step this
  // leaves it with the caller, open, and traces no error line.
  control_->Fail("func.5.f6ec6f57", velda::Code(0x8000004Bu));
  velda::IObject* environment = nullptr;
  EXPECT_EQ(velda::Code(0x8000004Bu), InitEnvironment(&environment));
  ASSERT_NE(nullptr, environment);
  auto lines = control_->TraceLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(Done("0x8000004b"), lines[0].text);
  EXPECT_EQ(velda::kOk, velda::System(environment)->ObjectClose());
}

TEST_F(InitEnvironmentTest, WithoutTheHandOverFunctionNothingIsCreatedAndDoneIsTraced) {
  velda::SetEnvironmentFn resolved = g_vdSetEnvironment;
  // The variable is global, so it is put back right after the call, ahead of the checks. The
  // missing function is noticed before sys.19, which is why there is no object to close and the
  // out-value is not even set to null.
  g_vdSetEnvironment = nullptr;
  velda::IObject* environment = reinterpret_cast<velda::IObject*>(static_cast<uintptr_t>(0x1));
  EXPECT_EQ(velda::kErrNotInitialized, InitEnvironment(&environment));
  g_vdSetEnvironment = resolved;
  // The out-value is left as it was.
  EXPECT_EQ(reinterpret_cast<velda::IObject*>(static_cast<uintptr_t>(0x1)), environment);
  EXPECT_EQ(0u, control_->CallCount("sys.19"));
  EXPECT_TRUE(control_->LiveObjects().empty());
  auto lines = control_->TraceLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(400u, lines[0].level);
  EXPECT_EQ(Done("0x8000006b"), lines[0].text);
}

}  // namespace

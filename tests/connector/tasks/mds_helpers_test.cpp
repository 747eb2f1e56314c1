/*
 * Checks by table how task states are named and how a profile is judged to be a hidden or a
 * cancelled modify task. The name lookup takes a bare number, while the two judgements read the
 * type, state and last error of a profile that Fill sets up. A last test follows the traces
 * through the framework's control, which must hold one line for each positive answer and none for
 * a negative one.
 */
#include "connector/tasks/mds_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "common/records/profile_records.h"
#include "tests/common/framework_test_support.h"

namespace {

struct NameCase {
  uint32_t state;
  const char* name;  // null: no name
};
// The rows without a name are gaps in the table. 3 would be 1 and 2 combined and 5 would be 1 and
// 4, so the lookup has to match whole values and not single bits.
const NameCase kNames[] = {
    {0, "UNKNOWN"},
    {1, "REQUEST_RUN"},
    {2, "REQUEST_PAUSE"},
    {3, nullptr},
    {4, "REQUEST_STOP"},
    {5, nullptr},
    {0x10, "CREATED"},
    {148, "STOPPED"},
    {160, "COMPLETED"},
    {0x100062, "PAUSED"},
    {0x300021, "STARTING"},
    {0x300031, "RUNNING"},
    {0x300052, "PAUSING"},
    {0x300071, "RESUMING"},
    {0x300084, "STOPPING"},
    {0x4000f0, "FAILED"},
    {0x700041, "RUNNING_MALFUNCTION"},
    {0xD0, nullptr},
};

TEST(TaskStateName, NamesEachStateOfTheTableAndNoOther) {
  for (const NameCase& c : kNames) {
    const char* name = mds_helpers::TaskStateName(c.state);
    // Having no name means a null pointer, not an empty string, so callers must test for it before
    // printing.
    if (c.name)
      EXPECT_STREQ(c.name, name) << std::hex << c.state;
    else
      EXPECT_EQ(nullptr, name) << std::hex << c.state;
  }
}

// Profiles live in the test body: their texts are on the framework heap,
// which is checked when the test ends.
class ModifyTaskStateTest : public qvr::test::FrameworkTest {
 protected:
  // Sets all the fields that the judgements and their traces use, so one profile can be refilled
  // row after row without anything left over.
  static void Fill(cProfileBase& profile, const char* type, uint32_t state, uint32_t lastError) {
    profile.type = type;
    profile.name = "Modify task";
    profile.state = state;
    profile.lastError = lastError;
  }
};

struct StateCase {
  const char* type;
  uint32_t state;
  uint32_t lastError;
  bool hidden;
  bool cancelled;
};
// Hidden needs the type modifyinst and state 148, whatever the error is. Cancelled needs the same
// type, state 160 and exactly the error 0x80000051; 0x80000052 or no error is not enough. The last
// row shows that the type is compared with regard to case.
const StateCase kStates[] = {
    {"modifyinst", 148, 0, true, false},
    {"modifyinst", 148, 0x80000051u, true, false},
    {"modifyinst", 160, 0x80000051u, false, true},
    {"modifyinst", 160, 0, false, false},
    {"modifyinst", 160, 0x80000052u, false, false},
    {"modifyinst", 0x300031, 0x80000051u, false, false},
    {"odsscan", 148, 0, false, false},
    {"odsscan", 160, 0x80000051u, false, false},
    {"", 148, 0, false, false},
    {"MODIFYINST", 148, 0, false, false},
};

TEST_F(ModifyTaskStateTest, HiddenAndCancelledStatesByTable) {
  cProfileBase profile_;
  for (const StateCase& c : kStates) {
    Fill(profile_, c.type, c.state, c.lastError);
    EXPECT_EQ(c.hidden, mds_helpers::isModifyTaskHiddenState(profile_)) << c.type << " " << c.state;
    EXPECT_EQ(c.cancelled, mds_helpers::isModifyTaskCancelledState(profile_)) << c.type << " " << c.state;
  }
}

TEST_F(ModifyTaskStateTest, EachAnswerTrueIsTracedAndFalseIsNot) {
  cProfileBase profile_;
  Fill(profile_, "modifyinst", 148, 0);
  // Drops what was traced earlier, so the count below covers only the four calls that follow.
  control_->ClearTraceLines();
  ASSERT_TRUE(mds_helpers::isModifyTaskHiddenState(profile_));
  ASSERT_FALSE(mds_helpers::isModifyTaskCancelledState(profile_));
  Fill(profile_, "modifyinst", 160, 0x80000051u);
  ASSERT_TRUE(mds_helpers::isModifyTaskCancelledState(profile_));
  ASSERT_FALSE(mds_helpers::isModifyTaskHiddenState(profile_));
  const auto lines = control_->TraceLines();
  // Four calls were made, two of them answered false in between, and only the two positive ones
  // may have left a line.
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(400u, lines[0].level);
  EXPECT_EQ(
      "CON\t[mdstask] [mds_helpers::isModifyTaskHiddenState] Ignore "
      "state 'STOPPED' of task 'Modify task'",
      lines[0].text);
  EXPECT_EQ(400u, lines[1].level);
  EXPECT_EQ(
      "CON\t[mdstask] [mds_helpers::isModifyTaskCancelledState] Task "
      "'Modify task' has been cancelled",
      lines[1].text);
}

}  // namespace

#include "tests/session/agent_answers.h"

#include <gtest/gtest.h>

namespace qvr::test {
namespace {

Answers One(const Answer& answer) { return {OperationAnswer{"PutSection", answer}}; }

struct CompareCase {
  const char* name;
  Answer clean;
  Answer faulted;
  bool finding;
};

// A faulted run may fail, answer nothing, or hand back more of a write than
// the clean run did; any other data that differs is a failure passed off as
// a success.
TEST(AgentAnswers, AFaultedRunMayFailOrHandBackMoreButNeverAnswerOtherData) {
  const CompareCase cases[] = {
      {"the same data", Answer::Data("a"), Answer::Data("a"), false},
      {"other data", Answer::Data("a"), Answer::Data("b"), true},
      {"an error", Answer::Data("a"), Answer::Error(1182), false},
      {"none", Answer::Data("a"), Answer::None(), false},
      {"data where the clean run failed", Answer::Error(1186), Answer::Data("a"), true},
      {"a write handing back more", Answer::HandedBack("", {}), Answer::HandedBack("x=i:1", {"x=i:1"}), false},
      {"a write handing back more beside the same", Answer::HandedBack("y=i:2", {"c.y=i:2"}),
       Answer::HandedBack("x=i:1; y=i:2", {"x=i:1", "c.y=i:2"}), false},
      {"a write taking what the clean run handed back", Answer::HandedBack("x=i:1", {"x=i:1"}),
       Answer::HandedBack("", {}), true},
      {"a write handing back another value", Answer::HandedBack("x=i:1", {"x=i:1"}),
       Answer::HandedBack("x=i:2", {"x=i:2"}), true},
      {"data where the clean write handed back", Answer::HandedBack("", {}), Answer::Data("x"), true},
  };
  for (const CompareCase& c : cases) {
    size_t compared = 0;
    const std::vector<Mismatch> found = Compare(One(c.clean), One(c.faulted), compared);
    EXPECT_EQ(1u, compared) << c.name;
    EXPECT_EQ(c.finding, !found.empty()) << c.name;
  }
}

}  // namespace
}  // namespace qvr::test

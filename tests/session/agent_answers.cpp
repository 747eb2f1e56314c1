/*
 * Turns what an operation returned or raised into an answer, and finds the answers of a faulted
 * run that the clean run does not bear out. Record fills one list per run; Compare then matches
 * the two lists by operation name, not by position, so a run may lack some operations.
 */
#include "tests/session/agent_answers.h"

#include <algorithm>
#include <map>

#include "tests/support/sdk_test_util.h"

namespace qvr::test {

std::string Describe(const Answer& answer) {
  switch (answer.kind) {
    case Answer::Kind::kError:
      return "error " + std::to_string(answer.error);
    case Answer::Kind::kNone:
      return "none";
    case Answer::Kind::kData:
      return "data \"" + answer.data + "\"";
  }
  return "?";
}

// Sorted because HandsBackAtLeast uses std::includes, which needs both ranges in order.
Answer Answer::HandedBack(std::string text, std::vector<std::string> values) {
  Answer answer = Data(std::move(text));
  answer.handedBack = true;
  std::sort(values.begin(), values.end());
  answer.values = std::move(values);
  return answer;
}

namespace {

// Whether the faulted write handed back at least what the clean one did.
bool HandsBackAtLeast(const Answer& got, const Answer& want) {
  return got.handedBack && want.handedBack &&
         std::includes(got.values.begin(), got.values.end(), want.values.begin(), want.values.end());
}

}  // namespace

// Appends exactly one entry even when the call raises an agent error, so a caller may rely on
// answers.back() afterwards.
void Record(Answers& answers, const std::string& operation, const std::function<Answer()>& call) {
  Answer answer;
  const CaughtError caught = Catch([&] { answer = call(); });
  if (caught.thrown) answer = Answer::Error(caught.code);
  answers.push_back(OperationAnswer{operation, answer});
}

std::vector<Mismatch> Compare(const Answers& clean, const Answers& faulted, size_t& compared) {
  std::map<std::string, const Answer*> expected;
  // emplace keeps the first answer if a name occurs twice in the clean run. The pointers refer
  // into `clean`, which must not change meanwhile.
  for (const OperationAnswer& entry : clean) expected.emplace(entry.operation, &entry.answer);
  std::vector<Mismatch> findings;
  for (const OperationAnswer& entry : faulted) {
    const auto found = expected.find(entry.operation);
    if (found == expected.end()) continue;
    ++compared;
    const Answer& want = *found->second;
    const Answer& got = entry.answer;
    // An error or "none" is no finding, but it has already been counted as compared.
    if (got.kind != Answer::Kind::kData) continue;
    if (want.kind == Answer::Kind::kData && (want.data == got.data || HandsBackAtLeast(got, want))) continue;
    findings.push_back(
        Mismatch{entry.operation, got.data,
                 entry.operation + " answered " + Describe(got) + " where the clean run answered " + Describe(want)});
  }
  return findings;
}

}  // namespace qvr::test

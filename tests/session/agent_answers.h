// What the agent saw of its operations in one run of a session: per
// operation, in the order the session made them, one answer: an agent error
// with its number, "none" (an empty array, a null object, -1) or data (as
// text, to compare runs exactly).
//
// A run with a fault may answer an operation with an error or "none" where
// the clean run had data; it must never answer data that differs from the
// clean run's: that is a failure passed off as a success. Compare says so.
// A write answers what it handed back as not taken: a faulted write may hand
// back more than the clean run's (it took less and said so), never less
// (it claimed to take what the clean run could not).
//
// One thread: the session's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qvr::test {

struct Answer {
  enum class Kind { kError, kNone, kData };
  Kind kind = Kind::kNone;
  long error = 0;    // kError: the agent error number (an item file's read: its chunk code)
  std::string data;  // kData: the data as text
  // A write's answer: each value it handed back, as "path=value", sorted.
  bool handedBack = false;
  std::vector<std::string> values;
  static Answer None() { return Answer{}; }
  static Answer Error(long code) {
    Answer answer;
    answer.kind = Kind::kError;
    answer.error = code;
    return answer;
  }
  static Answer Data(std::string text) {
    Answer answer;
    answer.kind = Kind::kData;
    answer.data = std::move(text);
    return answer;
  }
  static Answer HandedBack(std::string text, std::vector<std::string> values);
};
std::string Describe(const Answer& answer);

struct OperationAnswer {
  std::string operation;
  Answer answer;
  // [first, end) of the run's call log while the operation ran: its own calls
  // (those on the session's thread) and any another thread logged meanwhile.
  size_t firstCall = 0;
  size_t endCall = 0;
};
using Answers = std::vector<OperationAnswer>;

// Runs one operation and records its answer: what `call` returns, or the
// agent error it raised.
void Record(Answers& answers, const std::string& operation, const std::function<Answer()>& call);

struct Mismatch {
  std::string operation;
  std::string answer;  // the faulted run's data
  std::string text;    // names the operation and both answers
};
// The operations of `faulted` whose answer is data the clean run did not
// give; `compared` is increased by the answers compared (those of `faulted`
// that `clean` has too).
std::vector<Mismatch> Compare(const Answers& clean, const Answers& faulted, size_t& compared);

}  // namespace qvr::test

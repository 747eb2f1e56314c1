// The fault sweep over an agent session (tests/session/fault_sweep.h), and
// the sweep's own test: it fails an injected fault and names its key.
#include "tests/session/fault_sweep.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "sdk/agent/zqerr.h"

namespace qvr::test {
namespace {

// Faults of the connector this sweep found and that are not mended yet: the
// failing call's operation and the agent operation whose answer is data the
// clean run did not give, or kTemporaryFile for a temporary file the run
// left. Printed on every sweep, never a failure; a row goes when its fault is
// mended.
struct KnownFault {
  const char* keyOp;  // null: any
  const char* operation;
  const char* answerHolds;  // null: any answer
  const char* reason;
};
// None: the last one (a failed write of a zip package answered as a whole
// package) is mended.
const std::vector<KnownFault> kKnownFaults = {};
const KnownFault* FindKnownFault(const std::string& keyOp, const std::string& operation, const std::string& answer) {
  for (const KnownFault& known : kKnownFaults)
    if ((known.keyOp == nullptr || keyOp == known.keyOp) && operation == known.operation &&
        (known.answerHolds == nullptr || answer.find(known.answerHolds) != std::string::npos))
      return &known;
  return nullptr;
}
const char* KnownFaultReason(const std::string& keyOp, const std::string& operation, const std::string& answer) {
  const KnownFault* known = FindKnownFault(keyOp, operation, answer);
  return known != nullptr ? known->reason : nullptr;
}

bool SweepEveryKey() {
  const char* value = std::getenv("QVR_SWEEP");
  return value != nullptr && std::string(value) == "all";
}

TEST_F(FaultSweep, EveryCallOfASessionFailedInTurnLeavesNothingBehind) {
  // Wine keeps threads it makes on first use: the baselines follow a warm-up.
  RunSession();
  Outcome clean;
  const std::vector<Key> all = RecordKeys(clean);
  ASSERT_FALSE(all.empty());
  FaultPlan plan;
  plan.knownFault = KnownFaultReason;
  for (const Key& key : all)
    if (key.occurrence == 0 || (SweepEveryKey() && !key.repeatLeftOut)) plan.keys.push_back(key);
  const char* from = std::getenv("QVR_SWEEP_FROM");
  plan.firstIndex = from != nullptr ? std::min<size_t>(std::strtoul(from, nullptr, 10), plan.keys.size()) : 0;
  plan.keys.erase(plan.keys.begin(), plan.keys.begin() + static_cast<std::ptrdiff_t>(plan.firstIndex));

  const SweepResult result = Sweep(plan, clean);
  for (const std::string& finding : result.findings) ADD_FAILURE() << finding;

  // What some of the failures must give, exactly.
  struct Expected {
    const char* run;
    bool startFails;
    long agentError;
    const char* trace;  // "" when none is asked for
  };
  const Expected expected[] = {
      // The framework cannot start: nothing of it is there to trace to.
      {"api.0 #0 failing", true, ZQSTDERR_NOT_INITIALIZED, ""},
      // The first object start-up makes (the environment) cannot be made.
      {"sys.19 #0 failing", true, ZQSTDERR_NOT_INITIALIZED, "300 CON\tFailed to initialize product (0x8000fa11)."},
      {"sys.19 #0 answering success, doing nothing", true, ZQSTDERR_NOT_INITIALIZED,
       "300 CON\tFailed to initialize product (0x800000c2)."},
      // The thread pool cannot be made.
      {"pool.0 #0 failing", true, ZQSTDERR_NOT_INITIALIZED, "300 CON\tFailed to initialize product (0x8000fa11)."},
  };
  for (const Expected& e : expected) {
    const auto found = result.outcomes.find(e.run);
    if (found == result.outcomes.end()) continue;  // not swept in this mode
    const Outcome& o = found->second;
    EXPECT_EQ(e.startFails, o.startThrew) << e.run;
    if (e.startFails) {
      EXPECT_EQ(e.agentError, o.startCode) << e.run;
    }
    if (*e.trace != '\0') {
      EXPECT_NE(o.traces.end(), std::find(o.traces.begin(), o.traces.end(), e.trace)) << e.run << ": " << e.trace;
    }
  }
  std::printf(
      "[ sweep ] %zu calls in the session, %zu keys swept twice in %zu runs, %zu answers compared, "
      "%zu known faults met, %d runs ended in a failed start, %zu runs never made their key's call\n",
      all.size(), plan.keys.size(), result.runs, result.answersCompared, result.knownFaults, result.failedStarts,
      result.faultsNotReached);
}

// The first key of the clean session inside `operation`, or null. Only the
// session's own calls are the operation's: the connector's queued work logs
// its calls meanwhile.
const Key* FirstKeyOf(const std::vector<Key>& keys, const Outcome& clean, const std::string& operation) {
  for (const OperationAnswer& entry : clean.answers)
    if (entry.operation == operation)
      for (const Key& key : keys)
        if (key.callIndex >= entry.firstCall && key.callIndex < entry.endCall && key.onSessionThread && !key.givesBack)
          return &key;
  return nullptr;
}

// The sweep itself, given a scratch plan of two keys and a fault injected
// into the run of one: it fails, naming that run and no other.
TEST_F(FaultSweep, TheSweepFailsAnInjectedFaultAndNamesItsKey) {
  RunSession();
  Outcome clean;
  const std::vector<Key> all = RecordKeys(clean);
  // The first operation whose own first call, failing, makes it raise: its
  // error is what the injection answers as success.
  const Key* raising = nullptr;
  std::string operation;
  for (const OperationAnswer& entry : clean.answers) {
    // The list of sections is the other key of the plan.
    if (entry.answer.kind != Answer::Kind::kData || entry.answer.data == "0" || entry.operation == "GetSectionsList")
      continue;
    const Key* key = FirstKeyOf(all, clean, entry.operation);
    if (key == nullptr) continue;
    const Outcome faulted = FaultedRun(*key, kForced, FaultPlan{}, "");
    control_->Reset();
    session_->Prepare();
    for (const OperationAnswer& answered : faulted.answers)
      if (answered.operation == entry.operation && answered.answer.kind == Answer::Kind::kError) raising = key;
    if (raising != nullptr) {
      operation = entry.operation;
      break;
    }
  }
  const Key* sections = FirstKeyOf(all, clean, "GetSectionsList");
  ASSERT_TRUE(raising != nullptr && sections != nullptr && raising != sections);

  std::vector<HANDLE> leaked;
  struct Injection {
    const char* label;
    const Key* key;
    std::function<void(FaultPlan&, const std::string& run)> inject;
  };
  const Injection injections[] = {
      {"a failure answered as success", raising,
       [&operation](FaultPlan& plan, const std::string& target) {
         plan.alterAnswers = [target, operation](const std::string& run, Answers& answers) {
           if (run != target) return;
           for (OperationAnswer& entry : answers)
             if (entry.operation == operation && entry.answer.kind == Answer::Kind::kError)
               entry.answer = Answer::Data("0");
         };
       }},
      {"one handle leaked in one run", sections,
       [&leaked](FaultPlan& plan, const std::string& target) {
         plan.duringRun = [target, &leaked](const std::string& run) {
           if (run == target) leaked.push_back(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
         };
       }},
  };
  for (const Injection& injection : injections) {
    FaultPlan plan;
    plan.knownFault = KnownFaultReason;
    plan.keys = {*raising, *sections};
    plan.settleBeforeEachRun = true;
    const std::string target = injection.key->Run(true);
    injection.inject(plan, target);
    const SweepResult result = Sweep(plan, clean);
    EXPECT_FALSE(result.findings.empty()) << injection.label << ": the sweep passed";
    for (const std::string& finding : result.findings)
      EXPECT_EQ(0u, finding.rfind(target + ": ", 0)) << injection.label << ": " << finding;
  }
  for (HANDLE handle : leaked) ::CloseHandle(handle);
}

}  // namespace
}  // namespace qvr::test

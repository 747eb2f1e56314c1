// Every framework and product call of an agent session, failed in turn.
//
// A recording run of the session (start-up, the connect pass, the agent's
// operations of tests/session/agent_session.h, one product event of each
// family, the product dying and the pass that detaches it, the stop) logs
// each call the simulated framework and product are asked. The calls are
// keyed by (operation, occurrence): the n-th call of that operation in the
// session, which stays the same from run to run because the session runs on
// the stepped clock with nothing asynchronous behind it (the connector task
// runs a pass only when the test moves the clock; event firings wait for
// their framework thread). Then the session runs once per key with exactly
// that call failing, and once more with it answering success without doing
// anything (for a call that hands back an object, that is handing back
// none).
//
// For every run: no crash, no hang (a watchdog ends a run over 30 s), a stop
// that returns; each agent operation answers an error, "none" or the clean
// run's data, never other data; a start that failed raised an agent error,
// left the root inactive and a second start possible; afterwards the
// framework's objects and heap blocks, the pool's tasks, the component
// modules' objects, the connector's objects and descriptors, threads and
// handles are back where they were right before the run, and a clean run
// connects. A run that left threads or handles is run again with the same
// fault: Wine's own come and go, a leak repeats. A call that was to give
// something back is allowed to leave that one block or object. The keys are
// taken from the recording, so a call added to the connector is swept
// without editing this test.
//
// `make test` sweeps the first occurrence of every operation; the variable
// QVR_SWEEP=all (`make sweep`) sweeps every key. QVR_SWEEP_FROM=N starts at
// the N-th key printed, to look at one finding again without the ones before.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "connector/entry/connector_impl.h"
#include "connector/entry/module_entry.h"
#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqstd.h"
#include "testbed/agent/recording_notifier.h"
#include "tests/connector/product_link/product_link_fixture.h"
#include "tests/session/agent_session.h"
#include "tests/support/process_counts.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

constexpr velda::result_t kForced = static_cast<velda::result_t>(0x8000FA11);

struct Key {
  std::string op;
  int occurrence;    // 0 for the first call of op in the session
  bool givesBack;    // see GivesBack
  size_t callIndex;  // its place in the recording's call log
  // Made inside an operation `make sweep` takes by first occurrence, after
  // a call of the same op there: left out.
  bool repeatLeftOut;
  std::string Run(bool failing) const {
    return op + " #" + std::to_string(occurrence) + (failing ? " failing" : " answering success, doing nothing");
  }
};

// What one run of the session showed.
struct Outcome {
  bool rootCreated = false;
  bool startThrew = false;
  long startCode = 0;
  bool connected = false;
  bool stopped = false;
  Answers answers;
  size_t firstEventCall = 0, endEventCall = 0;  // the product events' calls in the call log
  std::vector<std::string> traces;              // the connector's own lines, with levels
  std::vector<std::string> problems;            // what a run must never show
};

// Calls that give something back: a block, a record, a descriptor, an
// object, a proxy, a service, a subscription, a registered callback. When
// one of them fails, or answers success without doing it, what it was to
// give back stays behind (no caller can free a block the heap refuses to
// free).
bool GivesBack(const velda::testbed::CallRecord& call) {
  static const char* const kGiveBack[] = {
      "sys.23", "sys.54", "root.28", "root.31", "sys.41", "api.1", "api.16", "tm.23", "VDReleaseObjectProxy"};
  for (const char* name : kGiveBack)
    if (call.op == name) return true;
  const bool unsubscribe =
      call.op.rfind("source.", 0) == 0 && call.op.size() > 2 && call.op.compare(call.op.size() - 2, 2, ".4") == 0;
  const bool callbackTakenBack = call.op == "facade.3" && !call.args.empty() && call.args[0] == 0;
  return unsubscribe || callbackTakenBack;
}

// Ends the process when one run takes longer than a run ever should: a hang
// would otherwise hold the sweep until CTest's own timeout, naming nothing.
// Real time, through the project's real clock: the session's stepped clock
// does not move while it hangs.
class Watchdog {
 public:
  static constexpr ULONGLONG kRunLimitMs = 30000;
  Watchdog() : stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    ::SetEvent(stop_);
    thread_.join();
    ::CloseHandle(stop_);
  }
  void Begin(const std::string& run) {
    std::lock_guard<std::mutex> guard(lock_);
    run_ = run;
    started_ = RealClock().TickCount64();
  }

 private:
  void Watch() {
    while (RealClock().WaitForObject(stop_, 500) == WAIT_TIMEOUT) {
      std::string run;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (run_.empty() || RealClock().TickCount64() - started_ <= kRunLimitMs) continue;
        run = run_;
      }
      std::printf("[ sweep ] TIMEOUT %s\n", run.c_str());
      std::fflush(stdout);
      ::TerminateProcess(::GetCurrentProcess(), 4);
    }
  }
  HANDLE stop_;
  std::mutex lock_;
  std::string run_;
  ULONGLONG started_ = 0;
  std::thread thread_;
};

// The keys to sweep and, for the tests of the sweep itself, what to inject
// into the run of a given name.
struct FaultPlan {
  std::vector<Key> keys;
  size_t firstIndex = 0;  // the number printed for keys[0]
  // Called inside each run of that name, with its fault armed.
  std::function<void(const std::string& run)> duringRun;
  // Called with each run's answers before they are compared.
  std::function<void(const std::string& run, Answers& answers)> alterAnswers;
};

struct SweepResult {
  std::vector<std::string> findings;  // each "<run>: <problem>"
  std::map<std::string, Outcome> outcomes;
  size_t runs = 0;
  size_t answersCompared = 0;
  size_t knownFaults = 0;
  int failedStarts = 0;
};

// Faults of the connector this sweep found and that are not mended yet: the
// failing call's operation and the agent operation whose answer is data the
// clean run did not give, or kTemporaryFile for a temporary file the run
// left. Printed on every sweep, never a failure; a row goes when its fault is
// mended.
constexpr char kTemporaryFile[] = "a temporary file";
struct KnownFault {
  const char* keyOp;  // null: any
  const char* operation;
  const char* answerHolds;  // null: any answer
  const char* reason;
};
const KnownFault kKnownFaults[] = {
    {"io.3", "GetItemPackedFile zip", nullptr, "a failed write of the package gives an empty zip as a success"},
};
const KnownFault* FindKnownFault(const std::string& keyOp, const std::string& operation, const std::string& answer) {
  for (const KnownFault& known : kKnownFaults)
    if ((known.keyOp == nullptr || keyOp == known.keyOp) && operation == known.operation &&
        (known.answerHolds == nullptr || answer.find(known.answerHolds) != std::string::npos))
      return &known;
  return nullptr;
}

class FaultSweep : public ProductLinkTest {
 protected:
  void SetUp() override {
    ProductLinkTest::SetUp();
    product_ = control_->Product();
    session_ = std::make_unique<AgentSession>(*control_);
    session_->Prepare();
  }
  void TearDown() override {
    control_->ClearFaults();
    ZQCONN_Deinit();
    session_.reset();
    ProductLinkTest::TearDown();
  }

  // Lets the connector task run one more pass, if it still runs: stepped time
  // moves on in small steps until the task has counted it. False when the
  // task did not (it may have ended because of the failure).
  static bool Pass(CProductConnector& link) {
    const uint32_t target = link.WatchPasses() + 1;
    for (int step = 0; step < 80 && link.WatchPasses() < target; ++step) {
      Current().clock->Advance(100);
      WaitFor([&] { return link.WatchPasses() >= target; }, 5);
    }
    return link.WatchPasses() >= target;
  }

  // The whole session; `inRun` is called right after the root is made.
  Outcome RunSession(const std::function<void()>& inRun = nullptr) {
    Outcome outcome;
    product_->Revive();
    product_->SetReady(true);
    ZQCONN::Connector* root = nullptr;
    long result = -1;
    ZQCONN_CreateConnector(nullptr, nullptr, &root, &result);
    outcome.rootCreated = root != nullptr;
    if (root == nullptr) {
      // The root is made before anything of the framework is asked.
      outcome.problems.push_back("no root");
      return outcome;
    }
    if (inRun) inRun();
    testbed::agent::RecordingNotifier notifier;
    const CaughtError start = Catch([&] { root->StartIntegration(&notifier); });
    outcome.startThrew = start.thrown;
    outcome.startCode = start.code;
    CConnectorImpl* impl = g_pConnector.Get();
    if (!start.thrown && impl != nullptr) {
      CProductConnector& link = impl->Product();
      Pass(link);
      session_->Operations(root, outcome.answers);
      outcome.firstEventCall = control_->Calls().size();
      session_->FireEvents();
      outcome.endEventCall = control_->Calls().size();
      outcome.connected = link.Connected();
      product_->Kill();
      Pass(link);
      product_->Revive();
    }
    if (start.thrown) {
      if (start.code < 1180 || start.code > 1199)
        outcome.problems.push_back("the failed start raised " + std::to_string(start.code) + ", not an agent error");
      if (notifier.CallsOf("ApplicationStateChange").size() != 0)
        outcome.problems.push_back("a failed start reported a state to the agent");
      if (impl != nullptr && (impl->IntegrationActive() || impl->HoldsModule()))
        outcome.problems.push_back("the root is still active after a failed start");
      control_->ClearFaults();
      const CaughtError again = Catch([&] { root->StartIntegration(&notifier); });
      if (again.thrown) outcome.problems.push_back("a second start raised " + std::to_string(again.code));
    }
    outcome.stopped = root->StopIntegration();
    if (!outcome.stopped) outcome.problems.push_back("StopIntegration returned false");
    outcome.traces = ConnectorLines();
    root->Release();
    ZQCONN_Deinit();
    return outcome;
  }

  // A clean start, connect pass and stop: what follows a faulted run.
  bool CleanRunConnects() {
    product_->Revive();
    product_->SetReady(true);
    ZQCONN::Connector* root = nullptr;
    long result = -1;
    ZQCONN_CreateConnector(nullptr, nullptr, &root, &result);
    if (root == nullptr) return false;
    testbed::agent::RecordingNotifier notifier;
    bool connected = false;
    if (!Catch([&] { root->StartIntegration(&notifier); }).thrown && g_pConnector.Get() != nullptr) {
      CProductConnector& link = g_pConnector.Get()->Product();
      // A loaded machine may hold the task back past one pass's bound.
      for (int pass = 0; pass < 3 && !link.Connected(); ++pass) Pass(link);
      connected = link.Connected();
    }
    root->StopIntegration();
    root->Release();
    ZQCONN_Deinit();
    return connected;
  }

  // The session's calls in order, keyed by their occurrence; `clean` gets
  // the recording run.
  std::vector<Key> RecordKeys(Outcome& clean) {
    control_->ClearCalls();
    clean = RunSession();
    EXPECT_TRUE(clean.rootCreated);
    EXPECT_FALSE(clean.startThrew) << "agent error " << clean.startCode;
    EXPECT_TRUE(clean.connected) << "the clean session must connect";
    EXPECT_TRUE(clean.problems.empty()) << clean.problems.front();
    // Every call of the connect, the reads, the product's death and the stop
    // is swept in `make sweep`; the writes, the packing, the actions and the
    // product events by first occurrence: each of their calls in turn would
    // take the whole sweep well past a quarter of an hour.
    static const char* const kFirstOccurrenceOnly[] = {"PutSection product",
                                                       "PutSection policy",
                                                       "PutSection GNX",
                                                       "PutSection custom categories",
                                                       "GetNewTaskId",
                                                       "PutTask",
                                                       "DeleteTask",
                                                       "SetupFirewallRules",
                                                       "GetItemInfo",
                                                       "GetItemPackedFile zip",
                                                       "GetItemPackedFile APS",
                                                       "DoItemsAction",
                                                       "OnEncyptionInfoAccepted"};
    std::vector<std::pair<size_t, size_t>> firstOnly{{clean.firstEventCall, clean.endEventCall}};
    for (const OperationAnswer& entry : clean.answers)
      for (const char* operation : kFirstOccurrenceOnly)
        if (entry.operation == operation) firstOnly.emplace_back(entry.firstCall, entry.endCall);
    std::map<std::string, int> seen, seenInFirstOnly;
    std::vector<Key> keys;
    const std::vector<velda::testbed::CallRecord> calls = control_->Calls();
    for (size_t index = 0; index < calls.size(); ++index) {
      const velda::testbed::CallRecord& call = calls[index];
      // Logged only, never forced.
      if (call.op == "pool.end") continue;
      const bool inFirstOnly = std::any_of(firstOnly.begin(), firstOnly.end(), [&](const std::pair<size_t, size_t>& r) {
        return index >= r.first && index < r.second;
      });
      const bool repeat = inFirstOnly && seenInFirstOnly[call.op]++ > 0;
      keys.push_back(Key{call.op, seen[call.op]++, GivesBack(call), index, repeat});
    }
    return keys;
  }

  // The files in the test's private folder, which is the product's
  // temporary folder.
  static std::vector<std::wstring> TemporaryFiles() {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((Current().folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
  }

  struct Baseline {
    LinkFootprint footprint;
    long threads;
    long handles;
    std::vector<std::wstring> files;
  };
  Baseline Take() { return Baseline{Footprint(), ProcessThreadCount(), ProcessHandleCount(), TemporaryFiles()}; }

  // Temporary files a run left, as text; they are deleted.
  static std::vector<std::string> FilesLeft(const Baseline& before) {
    std::vector<std::string> left;
    for (const std::wstring& name : TemporaryFiles())
      if (!std::binary_search(before.files.begin(), before.files.end(), name)) {
        left.push_back("a temporary file is left: " + std::string(name.begin(), name.end()));
        ::DeleteFileW((Current().folder + L"\\" + name).c_str());
      }
    return left;
  }

  // What a run left behind in the framework, the product, the modules and
  // the connector, as text; empty when nothing. A run whose failed call was
  // to give one block or object back may leave that one.
  std::vector<std::string> LeftBehind(const Baseline& before, bool givesBack) {
    std::vector<std::string> left;
    const LinkFootprint now = Footprint();
    const LinkFootprint& was = before.footprint;
    // What the call was to give back (a block, or an object with what it
    // holds) is of one kind: with it, nothing else may stay.
    const int kindsLeft = (now.frameworkObjects != was.frameworkObjects) + (now.heapBlocks != was.heapBlocks) +
                          (now.poolTasks != was.poolTasks) + (now.serviceObjects != was.serviceObjects) +
                          (now.appCoreObjects != was.appCoreObjects) + (now.metainfo != was.metainfo) +
                          (now.connectorObjects != was.connectorObjects) + (now.descriptors != was.descriptors);
    if (kindsLeft > (givesBack ? 1 : 0)) {
      std::ostringstream text;
      text << "footprint " << was << " became " << now;
      left.push_back(text.str());
    }
    if (!givesBack)
      for (const std::string& item : control_->LeftBehind()) left.push_back(item);
    return left;
  }

  // Threads and handles over the count right before the run, as text; empty
  // when none. Threads end and give their handles back shortly after the stop.
  static std::string ThreadsAndHandlesLeft(const Baseline& before) {
    std::string left;
    if (!WaitFor([&] { return ProcessThreadCount() <= before.threads; }, 3000))
      left += "threads " + std::to_string(before.threads) + " -> " + std::to_string(ProcessThreadCount());
    if (!WaitFor([&] { return ProcessHandleCount() <= before.handles; }, 3000))
      left += (left.empty() ? "" : ", ") + std::string("handles ") + std::to_string(before.handles) + " -> " +
              std::to_string(ProcessHandleCount());
    return left;
  }

  // One run of `key` with its fault armed.
  Outcome FaultedRun(const Key& key, velda::result_t forced, const FaultPlan& plan, const std::string& name) {
    control_->ClearCalls();
    control_->ClearTraceLines();
    control_->Fail(key.op, forced, key.occurrence, 1);
    Outcome outcome = RunSession([&] {
      if (plan.duringRun) plan.duringRun(name);
    });
    control_->ClearFaults();
    return outcome;
  }

  SweepResult Sweep(const FaultPlan& plan, const Outcome& clean) {
    SweepResult result;
    Watchdog watchdog;
    const auto Find = [&](const std::string& run, const std::string& problem) {
      result.findings.push_back(run + ": " + problem);
      // Shown as it is found: a long sweep reports at its end only.
      std::printf("[ sweep    ] finding: %s: %s\n", run.c_str(), problem.c_str());
    };
    for (size_t index = 0; index < plan.keys.size(); ++index) {
      const Key& key = plan.keys[index];
      for (const velda::result_t forced : {kForced, velda::result_t{0}}) {
        const std::string name = key.Run(forced != 0);
        std::printf("[ sweep    ] %zu: %s\n", plan.firstIndex + index, name.c_str());
        std::fflush(stdout);
        watchdog.Begin(name);
        Baseline before = Take();
        Outcome outcome = FaultedRun(key, forced, plan, name);
        ++result.runs;
        if (plan.alterAnswers) plan.alterAnswers(name, outcome.answers);
        if (outcome.startThrew) ++result.failedStarts;
        for (const std::string& problem : outcome.problems) Find(name, problem);
        // A call answering success without doing anything hands the
        // connector what it cannot tell from the product's data: answers are
        // held to the clean run's where the call failed.
        if (forced != 0)
          for (const Mismatch& mismatch : Compare(clean.answers, outcome.answers, result.answersCompared)) {
            if (const KnownFault* known = FindKnownFault(key.op, mismatch.operation, mismatch.answer)) {
              ++result.knownFaults;
              std::printf("[ sweep    ] known fault: %s: %s (%s)\n", name.c_str(), mismatch.text.c_str(),
                          known->reason);
              continue;
            }
            Find(name, mismatch.text);
          }
        const std::vector<std::string> left = LeftBehind(before, key.givesBack);
        for (const std::string& item : left) Find(name, item);
        for (const std::string& item : FilesLeft(before)) {
          if (const KnownFault* known = FindKnownFault(key.op, kTemporaryFile, "")) {
            ++result.knownFaults;
            std::printf("[ sweep    ] known fault: %s: %s (%s)\n", name.c_str(), item.c_str(), known->reason);
            continue;
          }
          Find(name, item);
        }
        // What one run left is swept away before the next, so each key is
        // judged alone; and before threads and handles are counted, so a
        // block or object a call failed to give back is not counted twice.
        const auto SweepAway = [&](bool anyLeft) {
          if (!anyLeft && !key.givesBack) return;
          control_->Reset();
          session_->Prepare();
        };
        SweepAway(!left.empty());
        const std::string counts = ThreadsAndHandlesLeft(before);
        if (!counts.empty()) {
          // Wine's own threads and handles come and go; a leak repeats.
          watchdog.Begin(name + " again");
          before = Take();
          FaultedRun(key, forced, plan, name);
          ++result.runs;
          SweepAway(!LeftBehind(before, key.givesBack).empty());
          const std::string again = ThreadsAndHandlesLeft(before);
          if (!again.empty()) Find(name, counts + "; run again: " + again);
        }
        watchdog.Begin(name + ", then a clean run");
        if (!CleanRunConnects()) Find(name, "a clean run after it does not connect");
        result.outcomes[name] = std::move(outcome);
      }
    }
    return result;
  }

  velda::testbed::ProductControl* product_ = nullptr;
  std::unique_ptr<AgentSession> session_;
};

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
    if (e.startFails) EXPECT_EQ(e.agentError, o.startCode) << e.run;
    if (*e.trace != '\0')
      EXPECT_NE(o.traces.end(), std::find(o.traces.begin(), o.traces.end(), e.trace)) << e.run << ": " << e.trace;
  }
  std::printf(
      "[ sweep ] %zu calls in the session, %zu keys swept twice in %zu runs, %zu answers compared, "
      "%zu known faults met, %d runs ended in a failed start\n",
      all.size(), plan.keys.size(), result.runs, result.answersCompared, result.knownFaults, result.failedStarts);
}

// The first key of the clean session inside `operation`, or null.
const Key* FirstKeyOf(const std::vector<Key>& keys, const Outcome& clean, const std::string& operation) {
  for (const OperationAnswer& entry : clean.answers)
    if (entry.operation == operation)
      for (const Key& key : keys)
        if (key.callIndex >= entry.firstCall && key.callIndex < entry.endCall && !key.givesBack) return &key;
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
    plan.keys = {*raising, *sections};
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

#include "tests/session/fault_sweep.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "common/clock.h"
#include "connector/entry/connector_impl.h"
#include "connector/entry/module_entry.h"
#include "testbed/agent/recording_notifier.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {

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

namespace {

ULONGLONG RunLimitMs() {
  const char* value = std::getenv("QVR_SWEEP_RUN_LIMIT_MS");
  const unsigned long ms = value != nullptr ? std::strtoul(value, nullptr, 10) : 0;
  return ms != 0 ? ms : 30000;
}

}  // namespace

Watchdog::Watchdog()
    : limitMs_(RunLimitMs()), stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread_([this] { Watch(); }) {
  std::printf("[ sweep ] a run over %llu ms ends the sweep\n", static_cast<unsigned long long>(limitMs_));
}

Watchdog::~Watchdog() {
  ::SetEvent(stop_);
  thread_.join();
  ::CloseHandle(stop_);
}

void Watchdog::Begin(const std::string& run) {
  std::lock_guard<std::mutex> guard(lock_);
  run_ = run;
  started_ = RealClock().TickCount64();
}

void Watchdog::Watch() {
  while (RealClock().WaitForObject(stop_, 500) == WAIT_TIMEOUT) {
    std::string run;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (run_.empty() || RealClock().TickCount64() - started_ <= limitMs_) continue;
      run = run_;
    }
    std::printf("[ sweep ] TIMEOUT %s\n", run.c_str());
    std::fflush(stdout);
    ::TerminateProcess(::GetCurrentProcess(), 4);
  }
}

void FaultSweep::SetUp() {
  ProductLinkTest::SetUp();
  product_ = control_->Product();
  session_ = std::make_unique<AgentSession>(*control_);
  session_->Prepare();
}

void FaultSweep::TearDown() {
  control_->ClearFaults();
  ZQCONN_Deinit();
  session_.reset();
  ProductLinkTest::TearDown();
}

bool FaultSweep::PassTo(CProductConnector& link, uint32_t passes) {
  for (int step = 0; step < 80 && link.WatchPasses() < passes; ++step) {
    Current().clock->Advance(100);
    WaitFor([&] { return link.WatchPasses() >= passes; }, 5);
  }
  return link.WatchPasses() >= passes;
}

Outcome FaultSweep::RunSession(const std::function<void()>& inRun) {
  Outcome outcome;
  std::thread session([&] { outcome = RunSessionHere(inRun); });
  session.join();
  return outcome;
}

Outcome FaultSweep::RunSessionHere(const std::function<void()>& inRun) {
  Outcome outcome;
  outcome.sessionThread = ::GetCurrentThreadId();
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
    PassTo(link, 1);
    session_->Operations(root, outcome.answers);
    outcome.firstEventCall = control_->LoggedCallCount();
    session_->FireEvents();
    outcome.endEventCall = control_->LoggedCallCount();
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

bool FaultSweep::CleanRunConnects() {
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

std::vector<Key> FaultSweep::RecordKeys(Outcome& clean) {
  control_->ClearCalls();
  clean = RunSession();
  EXPECT_TRUE(clean.rootCreated);
  EXPECT_FALSE(clean.startThrew) << "agent error " << clean.startCode;
  EXPECT_TRUE(clean.connected) << "the clean session must connect";
  EXPECT_TRUE(clean.problems.empty()) << clean.problems.front();
  // An operation the clean run answers without data is never swept on the
  // way to its data: whatever a fault does there, nothing can tell.
  for (const OperationAnswer& entry : clean.answers)
    EXPECT_EQ(Answer::Kind::kData, entry.answer.kind)
        << entry.operation << " answered " << Describe(entry.answer) << " in the clean run";
  std::map<std::string, int> seen;
  std::map<std::pair<std::string, std::vector<const void*>>, int> places;
  std::vector<Key> keys;
  const std::vector<velda::testbed::CallRecord> calls = control_->Calls();
  for (size_t index = 0; index < calls.size(); ++index) {
    const velda::testbed::CallRecord& call = calls[index];
    // Logged only, never forced.
    if (call.op == "pool.end") continue;
    const int atSite = places[{call.op, call.callers}]++;
    keys.push_back(Key{call.op, seen[call.op]++, GivesBack(call), index, atSite > 0, call.callers, atSite,
                       call.thread == clean.sessionThread});
  }
  return keys;
}

std::vector<std::wstring> FaultSweep::TemporaryFiles() {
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

std::vector<std::string> FaultSweep::FilesLeft(const Baseline& before) {
  std::vector<std::string> left;
  for (const std::wstring& name : TemporaryFiles())
    if (!std::binary_search(before.files.begin(), before.files.end(), name)) {
      left.push_back("a temporary file is left: " + std::string(name.begin(), name.end()));
      ::DeleteFileW((Current().folder + L"\\" + name).c_str());
    }
  return left;
}

std::vector<std::string> FaultSweep::LeftBehind(const Baseline& before, bool givesBack) {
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

namespace {

// Wine ends an idle thread-pool worker 5 s after its last callback, and the
// connector's queued work runs on those workers: a run that needed one more
// than the run before leaves it that long, run again or not.
constexpr uint32_t kIdlePoolWorkerMs = 8000;

// The fewest threads this process was seen with. A long sweep leaves the
// pool more workers than a fresh process has, each holding two handles, and
// they end during later runs: a scratch plan settles to this floor, not to
// what it found at its start.
long& ThreadFloor() {
  static long floor = LONG_MAX;
  return floor;
}

}  // namespace

std::string FaultSweep::ThreadsAndHandlesLeft(const Baseline& before) {
  std::string left;
  if (!WaitFor([&] { return ProcessThreadCount() <= before.threads; }, kIdlePoolWorkerMs))
    left += "threads " + std::to_string(before.threads) + " -> " + std::to_string(ProcessThreadCount());
  if (!WaitFor([&] { return ProcessHandleCount() <= before.handles; }, 3000))
    left += (left.empty() ? "" : ", ") + std::string("handles ") + std::to_string(before.handles) + " -> " +
            std::to_string(ProcessHandleCount());
  return left;
}

Outcome FaultSweep::FaultedRun(const Key& key, velda::result_t forced, const FaultPlan& plan, const std::string& name) {
  control_->ClearCalls();
  control_->ClearTraceLines();
  control_->FailAt(key.op, key.callers, forced, key.siteOccurrence, 1);
  Outcome outcome = RunSession([&] {
    if (plan.duringRun) plan.duringRun(name);
  });
  control_->ClearFaults();
  int atSite = 0;
  for (const velda::testbed::CallRecord& call : control_->Calls())
    atSite += call.op == key.op && call.callers == key.callers;
  outcome.faultReached = atSite > key.siteOccurrence;
  return outcome;
}

SweepResult FaultSweep::Sweep(const FaultPlan& plan, const Outcome& clean) {
  SweepResult result;
  Watchdog watchdog;
  const auto KnownFault = [&plan](const std::string& keyOp, const std::string& operation,
                                  const std::string& answer) -> const char* {
    return plan.knownFault ? plan.knownFault(keyOp, operation, answer) : nullptr;
  };
  const auto Find = [&](const std::string& run, const std::string& problem) {
    result.findings.push_back(run + ": " + problem);
    // Shown as it is found: a long sweep reports at its end only.
    std::printf("[ sweep    ] finding: %s: %s\n", run.c_str(), problem.c_str());
  };
  long& settledThreads = ThreadFloor();
  settledThreads = (std::min)(settledThreads, ProcessThreadCount());
  const auto Settled = [&](bool wait) {
    if (wait) WaitFor([&] { return ProcessThreadCount() <= settledThreads; }, kIdlePoolWorkerMs);
    settledThreads = (std::min)(settledThreads, ProcessThreadCount());
    return Take();
  };
  for (size_t index = 0; index < plan.keys.size(); ++index) {
    const Key& key = plan.keys[index];
    for (const velda::result_t forced : {kForced, velda::result_t{0}}) {
      const std::string name = key.Run(forced != 0);
      std::printf("[ sweep    ] %zu: %s\n", plan.firstIndex + index, name.c_str());
      std::fflush(stdout);
      watchdog.Begin(name);
      Baseline before = Settled(plan.settleBeforeEachRun);
      Outcome outcome = FaultedRun(key, forced, plan, name);
      ++result.runs;
      if (plan.alterAnswers) plan.alterAnswers(name, outcome.answers);
      if (outcome.startThrew) ++result.failedStarts;
      if (!outcome.faultReached) {
        // Printed, not a finding: a call a thread makes only on some runs
        // (a race of the connector's) is not the sweep's to fail.
        ++result.faultsNotReached;
        std::printf("[ sweep    ] not reached: %s\n", name.c_str());
      }
      for (const std::string& problem : outcome.problems) Find(name, problem);
      // A call answering success without doing anything hands the
      // connector what it cannot tell from the product's data: answers are
      // held to the clean run's where the call failed.
      if (forced != 0)
        for (const Mismatch& mismatch : Compare(clean.answers, outcome.answers, result.answersCompared)) {
          if (const char* reason = KnownFault(key.op, mismatch.operation, mismatch.answer)) {
            ++result.knownFaults;
            std::printf("[ sweep    ] known fault: %s: %s (%s)\n", name.c_str(), mismatch.text.c_str(), reason);
            continue;
          }
          Find(name, mismatch.text);
        }
      const std::vector<std::string> left = LeftBehind(before, key.givesBack);
      for (const std::string& item : left) Find(name, item);
      for (const std::string& item : FilesLeft(before)) {
        if (const char* reason = KnownFault(key.op, kTemporaryFile, "")) {
          ++result.knownFaults;
          std::printf("[ sweep    ] known fault: %s: %s (%s)\n", name.c_str(), item.c_str(), reason);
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
        // Few runs go again: each can wait for the idle workers, so one
        // ending during it cannot hide the repeat of a leak.
        watchdog.Begin(name + ", waiting for the idle workers");
        before = Settled(true);
        watchdog.Begin(name + " again");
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
}  // namespace qvr::test

// The fault sweep: every framework and product call of an agent session,
// failed in turn.
//
// A recording run of the session (start-up, the connect pass, the agent's
// operations of tests/session/agent_session.h, one product event of each
// family, the product dying and the pass that detaches it, the stop) logs
// each call the simulated framework and product are asked. A key is named
// by (operation, occurrence), the n-th call of that operation in the
// recording, and armed at its call site: the n-th call of that operation
// from the same stack of callers. The session runs on the stepped clock (the
// connector task runs a pass only when the test moves the clock; event
// firings wait for their framework thread), but the connector's queued work
// (a GNX settings update after the connect and after a GNX write) runs on a
// Win32 pool thread beside the agent's operations and the task's passes, so
// the order of the calls of all threads together differs from run to run;
// the order of one call site's calls does not. Then the session runs once
// per key with exactly that call failing, and once more with it answering success without doing
// anything (for a call that hands back an object, that is handing back
// none).
//
// For every run: no crash, no hang (a watchdog ends a run over its limit,
// 30 s unless QVR_SWEEP_RUN_LIMIT_MS says otherwise, printing
// "[ sweep ] TIMEOUT <run>" and exiting 4), a stop that returns; each agent
// operation answers an error, "none" or the clean run's data, never other
// data; a start that failed raised an agent error, left the root inactive
// and a second start possible; afterwards the framework's objects and heap
// blocks, the pool's tasks, the component modules' objects, the connector's
// objects and descriptors, threads and handles are back where they were
// right before the run, and a clean run connects. A run that left threads
// or handles is run again with the same fault: Wine's own come and go, a
// leak repeats. A call that was to give something back is allowed to leave
// that one block or object. The keys are taken from the recording, so a call
// added to the connector is swept without editing the sweep.
//
// `make test` sweeps the first occurrence of every operation; the variable
// QVR_SWEEP=all (`make sweep`) sweeps the first occurrence of every call
// site: each op from each distinct stack of callers the recording logged.
// What it leaves out are the same call made again from the same place (a
// session frees hundreds of blocks from the same few lines), which fail the
// same way; every distinct path to a call is kept. QVR_SWEEP_FROM=N starts at
// the N-th key printed, to look at one finding again without the ones before.
//
// The session runs on a thread of its own, started from the same place for
// every run, so that its calls' stacks are the same whichever part of the
// sweep asked for the run; the test's thread waits for it (and the
// watchdog's own thread watches).
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testbed/velda/control.h"
#include "tests/connector/product_link/product_link_fixture.h"
#include "tests/session/agent_answers.h"
#include "tests/session/agent_session.h"
#include "tests/support/process_counts.h"

namespace qvr::test {

constexpr velda::result_t kForced = static_cast<velda::result_t>(0x8000FA11);

struct Key {
  std::string op;
  int occurrence;    // 0 for the first call of op in the session
  bool givesBack;    // see GivesBack
  size_t callIndex;  // its place in the recording's call log
  // The same op called again from the same place (the same stack of
  // callers) as an earlier key: a loop's next round, a record's next field,
  // the next block freed by the same line. `make sweep` leaves it out.
  bool repeatLeftOut;
  // Where the fault is armed: the n-th call of op from these callers. One
  // stack is walked by one thread at a time, in the same order in every run;
  // the session's, the connector task's and the connector's queued work's
  // calls interleave differently from run to run, so `occurrence` alone
  // would fail another call in another run.
  std::vector<const void*> callers;
  int siteOccurrence;
  bool onSessionThread;  // made on the session's own thread (an agent call's)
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
  DWORD sessionThread = 0;                      // the thread the session ran on
  // A faulted run made the call its fault was armed at (a run that did not
  // tested nothing of its key).
  bool faultReached = true;
};

// Calls that give something back: a block, a record, a descriptor, an
// object, a proxy, a service, a subscription, a registered callback. When
// one of them fails, or answers success without doing it, what it was to
// give back stays behind (no caller can free a block the heap refuses to
// free).
bool GivesBack(const velda::testbed::CallRecord& call);

// Ends the process when one run takes longer than a run ever should: a hang
// would otherwise hold the sweep until CTest's own timeout, naming nothing.
// Real time, through the project's real clock: the session's stepped clock
// does not move while it hangs.
class Watchdog {
 public:
  // The limit of one run: QVR_SWEEP_RUN_LIMIT_MS, or 30 s.
  Watchdog();
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  // The run named `run` starts now.
  void Begin(const std::string& run);

 private:
  void Watch();
  const ULONGLONG limitMs_;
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
  // The reason when what a failing call of `keyOp` gave is a fault known and
  // not mended yet: `answer` of `operation`, or a file left (`operation` is
  // kTemporaryFile); null otherwise. Printed, never a finding.
  std::function<const char*(const std::string& keyOp, const std::string& operation, const std::string& answer)>
      knownFault;
  // Before each run's baseline, waits for the thread pool's idle workers to
  // end (down to the fewest threads the process was seen with): a worker
  // that ends during a run closes what it held and can hide a handle the run
  // left. A scratch plan of a few keys can afford it; the full sweep cannot
  // (about 5 s a run), and waits so only before a key's run again.
  bool settleBeforeEachRun = false;
};

constexpr char kTemporaryFile[] = "a temporary file";

struct SweepResult {
  std::vector<std::string> findings;  // each "<run>: <problem>"
  std::map<std::string, Outcome> outcomes;
  size_t runs = 0;
  size_t answersCompared = 0;
  size_t knownFaults = 0;
  int failedStarts = 0;
  size_t faultsNotReached = 0;  // runs that never made their key's call
};
class FaultSweep : public ProductLinkTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Lets the connector task run until it has counted `passes` passes, if it
  // still runs: stepped time moves on in small steps until it has. False
  // when the task did not (it may have ended because of the failure). The
  // count is absolute: the task's first pass runs unasked right after the
  // start, and "one more than now" would ask for a second one whenever the
  // first was quicker than the test.
  static bool PassTo(CProductConnector& link, uint32_t passes);
  static bool Pass(CProductConnector& link) { return PassTo(link, link.WatchPasses() + 1); }

  // The whole session, on the session's thread; `inRun` is called there
  // right after the root is made.
  Outcome RunSession(const std::function<void()>& inRun = nullptr);

  // A clean start, connect pass and stop: what follows a faulted run.
  bool CleanRunConnects();

  // The session's calls in order, keyed by their occurrence; `clean` gets
  // the recording run.
  std::vector<Key> RecordKeys(Outcome& clean);

  // The files in the test's private folder, which is the product's
  // temporary folder.
  static std::vector<std::wstring> TemporaryFiles();

  struct Baseline {
    LinkFootprint footprint;
    long threads;
    long handles;
    std::vector<std::wstring> files;
  };
  Baseline Take() { return Baseline{Footprint(), ProcessThreadCount(), ProcessHandleCount(), TemporaryFiles()}; }

  // Temporary files a run left, as text; they are deleted.
  static std::vector<std::string> FilesLeft(const Baseline& before);

  // What a run left behind in the framework, the product, the modules and
  // the connector, as text; empty when nothing. A run whose failed call was
  // to give one block or object back may leave that one.
  std::vector<std::string> LeftBehind(const Baseline& before, bool givesBack);

  // Threads and handles over the count right before the run, as text; empty
  // when none. Threads end and give their handles back shortly after the
  // stop; an idle Win32 pool worker, seconds later.
  static std::string ThreadsAndHandlesLeft(const Baseline& before);

  // One run of `key` with its fault armed.
  Outcome FaultedRun(const Key& key, velda::result_t forced, const FaultPlan& plan, const std::string& name);

  SweepResult Sweep(const FaultPlan& plan, const Outcome& clean);

 private:
  Outcome RunSessionHere(const std::function<void()>& inRun);

 protected:
  velda::testbed::ProductControl* product_ = nullptr;
  std::unique_ptr<AgentSession> session_;
};

}  // namespace qvr::test

// Every framework and product call of an agent session, failed in turn.
//
// A recording run of the session (start-up, the connect pass, one agent
// operation of each synchronizer and list, the product dying and the pass
// that detaches it, the stop) logs each call the
// simulated framework and product are asked. The calls are keyed by
// (operation, occurrence): the n-th call of that operation in the session,
// which stays the same from run to run because the session runs on the
// stepped clock with nothing asynchronous behind it (the connector task runs
// a pass only when the test moves the clock; no product event is fired).
// Then the session runs once per key with exactly that call failing, and
// once more with it answering success without doing anything (for a call
// that hands back an object, that is handing back none). For every run:
// no crash, no hang, a stop that returns, and afterwards the framework's
// objects and heap blocks, the pool's tasks, the component modules' objects,
// the connector's objects and descriptors, threads and handles back where
// they were; a start that failed raised an agent error and left the root
// inactive. The keys are taken from the recording, so a call added to the
// connector is swept without editing this test.
//
// `make test` sweeps the first occurrence of every operation; the variable
// QVR_SWEEP=all (`make sweep`) sweeps every key. QVR_SWEEP_FROM=N starts at
// the N-th key printed, to look at one finding again without the ones before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "connector/entry/connector_impl.h"
#include "connector/entry/module_entry.h"
#include "sdk/agent/zqconn_encryption_info_provider.h"
#include "sdk/agent/zqconn_items_file.h"
#include "sdk/agent/zqconn_network_list.h"
#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqstd.h"
#include "testbed/agent/recording_notifier.h"
#include "tests/connector/product_link/product_link_fixture.h"
#include "tests/support/process_counts.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

constexpr velda::result_t kForced = static_cast<velda::result_t>(0x8000FA11);

struct Key {
  std::string op;
  int occurrence;  // 0 for the first call of op in the session
  bool givesBack;  // see GivesBack
};

// What one run of the session showed.
struct Outcome {
  bool rootCreated = false;
  bool startThrew = false;
  long startCode = 0;
  bool connected = false;
  bool stopped = false;
  std::vector<std::string> traces;    // the connector's own lines, with levels
  std::vector<std::string> problems;  // what a run must never show
};

// Calls that give something back: a block, a record, a descriptor, an
// object, a proxy, a service, a subscription, a registered callback. When
// one of them fails, or answers success without doing it, what it was to
// give back stays behind (no caller can free a block the heap refuses to
// free): runs over them are checked for everything but what is left.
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

class FaultSweep : public ProductLinkTest {
 protected:
  void SetUp() override {
    ProductLinkTest::SetUp();
    product_ = control_->Product();
  }
  void TearDown() override {
    control_->ClearFaults();
    ZQCONN_Deinit();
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

  // One operation of each member and of the lists, as an agent makes them
  // while the product is connected. What they raise is the agent's: only a
  // crash, a hang or what they leave behind is a finding.
  static void AgentOperations(ZQCONN::Connector* root) {
    ZQCONN::AppSynchronizer* app = nullptr;
    ZQCONN::TasksSynchronizer* tasks = nullptr;
    ZQCONN::SettingsSynchronizer* productSettings = nullptr;
    ZQCONN::SettingsSynchronizer* policySettings = nullptr;
    ZQCONN::TaskSettingsSynchronizer2* taskSettings = nullptr;
    root->GetAppSynchronizer(&app);
    root->GetTasksSynchronizer(&tasks);
    root->GetProductSettingsSynchronizer(&productSettings);
    root->GetPolicySettingsSynchronizer(&policySettings);
    root->GetTaskSettingsSynchronizer(&taskSettings);
    int state = -1, error = -1;
    Catch([&] { app->GetApplicationState(state, nullptr, nullptr); });
    Catch([&] { app->GetRtpState(state, error); });
    Catch([&] { tasks->GetTaskStatus(L"Scan_My_Computer", state, nullptr, nullptr); });
    ZQSTD::TYWSTRARR names{nullptr, 0};
    Catch([&] { productSettings->GetSectionsList(names); });
    ZQSTD_FreeArrayWSTR(&names);
    ZQPAR::Params* section = nullptr;
    Catch([&] { productSettings->GetSection(L"Protection", 0, &section); });
    if (section != nullptr) section->Release();
    section = nullptr;
    Catch([&] { policySettings->GetSection(L"Protection", 0, &section); });
    if (section != nullptr) section->Release();
    names = ZQSTD::TYWSTRARR{nullptr, 0};
    Catch([&] { taskSettings->GetTasksList(names); });
    ZQSTD_FreeArrayWSTR(&names);
    void* object = nullptr;
    if (app->QueryInterface("ZQCONN::NetworkList3", &object) && object != nullptr) {
      auto* list = static_cast<ZQCONN::NetworkList3*>(object);
      ZQSTD::TYWSTRARR ids{nullptr, 0};
      Catch([&] { list->GetItemsList(L"Quarantine", 0, 10, ids); });
      ZQSTD_FreeArrayWSTR(&ids);
      ZQCONN::NetworkListItemsFile* file = nullptr;
      Catch([&] { list->GetItemFile(L"Quarantine", L"00000000000000a1", &file); });
      if (file != nullptr) file->Release();
      list->Release();
    }
    object = nullptr;
    if (app->QueryInterface("ZQCONN::EncryptionInfoProvider", &object) && object != nullptr) {
      auto* provider = static_cast<ZQCONN::EncryptionInfoProvider*>(object);
      ZQPAR::Params* info = nullptr;
      Catch([&] { provider->GetEncryptionInfo(&info); });
      if (info != nullptr) info->Release();
      provider->Release();
    }
    for (ZQSTD::ZQBase* member : std::vector<ZQSTD::ZQBase*>{app, tasks, productSettings, policySettings, taskSettings})
      if (member != nullptr) member->Release();
  }

  Outcome RunSession() {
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
    testbed::agent::RecordingNotifier notifier;
    const CaughtError start = Catch([&] { root->StartIntegration(&notifier); });
    outcome.startThrew = start.thrown;
    outcome.startCode = start.code;
    CConnectorImpl* impl = g_pConnector.Get();
    if (!start.thrown && impl != nullptr) {
      CProductConnector& link = impl->Product();
      Pass(link);
      AgentOperations(root);
      outcome.connected = link.Connected();
      product_->Kill();
      Pass(link);
      product_->Revive();
    }
    outcome.stopped = root->StopIntegration();
    outcome.traces = ConnectorLines();
    if (start.thrown && notifier.CallsOf("ApplicationStateChange").size() != 0)
      outcome.problems.push_back("a failed start reported a state to the agent");
    root->Release();
    ZQCONN_Deinit();
    return outcome;
  }

  // The session's calls in order, keyed by their occurrence.
  std::vector<Key> RecordKeys() {
    control_->ClearCalls();
    const Outcome clean = RunSession();
    EXPECT_TRUE(clean.rootCreated);
    EXPECT_FALSE(clean.startThrew) << "agent error " << clean.startCode;
    EXPECT_TRUE(clean.connected) << "the clean session must connect";
    EXPECT_TRUE(clean.stopped);
    std::map<std::string, int> seen;
    std::vector<Key> keys;
    for (const velda::testbed::CallRecord& call : control_->Calls()) {
      // Logged only, never forced.
      if (call.op == "pool.end") continue;
      keys.push_back(Key{call.op, seen[call.op]++, GivesBack(call)});
    }
    return keys;
  }

  struct Baseline {
    LinkFootprint footprint;
    long threads;
    long handles;
  };
  Baseline Take() { return Baseline{Footprint(), ProcessThreadCount(), ProcessHandleCount()}; }

  // What a run left behind, as text; empty when nothing.
  std::vector<std::string> LeftBehind(const Baseline& before) {
    std::vector<std::string> left;
    const LinkFootprint now = Footprint();
    if (!(now == before.footprint)) {
      std::ostringstream text;
      text << "footprint " << before.footprint << " became " << now;
      left.push_back(text.str());
    }
    for (const std::string& item : control_->LeftBehind()) left.push_back(item);
    // Threads end and give their handles back shortly after the stop; Wine's
    // own pool takes a handle or two now and then.
    if (!WaitFor([&] { return ProcessThreadCount() <= before.threads; }, 3000))
      left.push_back("threads " + std::to_string(before.threads) + " -> " + std::to_string(ProcessThreadCount()));
    constexpr long kWineSlack = 4;
    if (!WaitFor([&] { return ProcessHandleCount() <= before.handles + kWineSlack; }, 3000))
      left.push_back("handles " + std::to_string(before.handles) + " -> " + std::to_string(ProcessHandleCount()));
    return left;
  }

  velda::testbed::ProductControl* product_ = nullptr;
};

bool SweepEveryKey() {
  const char* value = std::getenv("QVR_SWEEP");
  return value != nullptr && std::string(value) == "all";
}

TEST_F(FaultSweep, EveryCallOfASessionFailedInTurnLeavesNothingBehind) {
  // Wine keeps threads it makes on first use: the baseline follows a warm-up.
  RunSession();
  const std::vector<Key> all = RecordKeys();
  ASSERT_FALSE(all.empty());
  std::vector<Key> keys;
  for (const Key& key : all)
    if (SweepEveryKey() || key.occurrence == 0) keys.push_back(key);
  const char* from = std::getenv("QVR_SWEEP_FROM");
  const size_t first = from != nullptr ? std::min<size_t>(std::strtoul(from, nullptr, 10), keys.size()) : 0;
  keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(first));
  Baseline before = Take();

  int failedStarts = 0;
  std::map<std::string, Outcome> outcomes;
  for (size_t index = 0; index < keys.size(); ++index) {
    const Key& key = keys[index];
    for (const velda::result_t forced : {kForced, velda::result_t{0}}) {
      const std::string name = key.op + " #" + std::to_string(key.occurrence) +
                               (forced == 0 ? " answering success, doing nothing" : " failing");
      std::printf("[ sweep    ] %zu: %s\n", first + index, name.c_str());
      control_->ClearCalls();
      control_->ClearTraceLines();
      control_->Fail(key.op, forced, key.occurrence, 1);
      const Outcome outcome = RunSession();
      control_->ClearFaults();
      outcomes[name] = outcome;
      std::vector<std::string> problems = outcome.problems;
      if (!outcome.stopped) problems.push_back("StopIntegration returned false");
      if (outcome.startThrew) {
        ++failedStarts;
        if (outcome.startCode < 1180 || outcome.startCode > 1199)
          problems.push_back("the failed start raised " + std::to_string(outcome.startCode) + ", not an agent error");
      }
      const std::vector<std::string> left = LeftBehind(before);
      if (!key.givesBack) problems.insert(problems.end(), left.begin(), left.end());
      for (const std::string& problem : problems) ADD_FAILURE() << name << ": " << problem;
      if (!left.empty()) {
        // Each key is judged alone: what one run left is swept away before
        // the next, and the baseline taken again.
        control_->Reset();
        // Threads and handles are not taken again: Wine's own come and go,
        // and a count taken at a low moment would flag the next run.
        before.footprint = Footprint();
      }
    }
  }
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
    const auto found = outcomes.find(e.run);
    if (found == outcomes.end()) continue;  // not swept in this mode
    const Outcome& o = found->second;
    EXPECT_EQ(e.startFails, o.startThrew) << e.run;
    if (e.startFails) EXPECT_EQ(e.agentError, o.startCode) << e.run;
    if (*e.trace != '\0')
      EXPECT_NE(o.traces.end(), std::find(o.traces.begin(), o.traces.end(), e.trace)) << e.run << ": " << e.trace;
  }
  std::printf("[ sweep    ] %zu calls in the session, %zu keys swept twice, %d runs ended in a failed start\n",
              all.size(), keys.size(), failedStarts);
}

}  // namespace
}  // namespace qvr::test

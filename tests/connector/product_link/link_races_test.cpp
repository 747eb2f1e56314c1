// The product link under racing threads: agent threads on the members
// against start/stop cycles with the product coming and going, a product
// that delivers inside its own calls, a notifier that blocks, framework
// deliveries during shutdown, start and stop on two threads, a stop while
// the connection-state watch is armed, and task ids asked for at once.
//
// Each race runs QVR_STRESS_CYCLES times (a small default here; `make soak`
// sets thousands). A hang shows as a bounded wait that failed, a crash as
// the program's death, anything left behind in the fixtures' checks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/owner.h"
#include "common/records/product_settings_records.h"
#include "connector/entry/app_synchronizer.h"
#include "connector/entry/connector_impl.h"
#include "connector/entry/module_entry.h"
#include "sdk/agent/zqconn_items_file.h"
#include "sdk/agent/zqconn_network_list.h"
#include "sdk/agent/zqstd.h"
#include "tests/connector/product_link/connection_watch_fixture.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/stored_threat.h"

namespace qvr::test {
namespace {

using qvr::testbed::agent::NotifierCall;

constexpr uint32_t kProductGoingClass = 0xA4094CA0u;
constexpr uint32_t kProductGoingId = 0xCDF441E7u;
constexpr uint32_t kProfileClass = 0xC5F5A72Eu;
// A task failed: the agent is told its state, with the name the product
// gives it (a product call of its own).
constexpr uint32_t kProfileStateFailedId = 0x1009u;
constexpr uint32_t kProductStateClass = 0x2937151Du;
constexpr uint32_t kFullScanCompletedId = 0x45AA72E6u;
constexpr wchar_t kAvStateKey[] = L"SOFTWARE\\OstrovanLab\\Components\\34\\1103\\1.0.0.0\\Statistics\\AVState";

// How often each race runs: QVR_STRESS_CYCLES, or the default.
int StressCycles(int fallback) {
  const char* text = std::getenv("QVR_STRESS_CYCLES");
  const int cycles = text != nullptr ? std::atoi(text) : 0;
  return cycles > 0 ? cycles : fallback;
}

// Threads that repeat their work until stopped; joined at the end whatever
// happened.
class Racers {
 public:
  ~Racers() { Stop(); }
  void Add(std::function<void()> work) {
    threads_.emplace_back([this, work = std::move(work)] {
      while (!done_.load()) work();
    });
  }
  void Stop() {
    done_.store(true);
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
    threads_.clear();
  }

 private:
  std::atomic<bool> done_{false};
  std::vector<std::thread> threads_;
};

// Runs `call` on a thread of its own and waits for it, in real time, at
// most `ms`; false when it has not returned by then (it is left running,
// the fixture's checks and the program's end report the rest).
bool ReturnsWithin(DWORD ms, std::function<void()> call) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([finished, call = std::move(call)] {
    call();
    finished->store(true);
  });
  if (!WaitFor([&] { return finished->load(); }, ms)) {
    thread.detach();
    return false;
  }
  thread.join();
  return true;
}

// --- member calls against start/stop, through the root ---

class RootRaces : public ProductLinkTest {
 protected:
  void SetUp() override {
    ProductLinkTest::SetUp();
    control_->Product()->SetReady(true);
    long result = -1;
    ZQCONN_CreateConnector(nullptr, nullptr, &root_, &result);
    ASSERT_NE(nullptr, root_);
  }
  void TearDown() override {
    if (root_ != nullptr) root_->Release();
    ZQCONN_Deinit();
    ProductLinkTest::TearDown();
  }
  // Starts and stops integration QVR_STRESS_CYCLES times (`fallback` here)
  // while the racers run and the product dies and comes back; then stops
  // the racers. Nothing may reach the agent once a stop has returned.
  // `whileStarted` runs between each start and its stop.
  void CycleWithTheProductFlapping(Racers& racers, int fallback, const std::function<void()>& whileStarted = nullptr) {
    qvr::testbed::agent::RecordingNotifier notifier;
    racers.Add([&] {
      control_->Product()->Kill();
      Current().clock->Advance(300);
      control_->Product()->Revive();
      Current().clock->Advance(300);
    });
    const int cycles = StressCycles(fallback);
    for (int cycle = 0; cycle < cycles; ++cycle) {
      notifier.CountLateCalls(false);
      EXPECT_FALSE(Catch([&] { root_->StartIntegration(&notifier); }).thrown) << "cycle " << cycle;
      if (whileStarted) whileStarted();
      EXPECT_TRUE(root_->StopIntegration()) << "cycle " << cycle;
      notifier.CountLateCalls(true);
    }
    racers.Stop();
    EXPECT_EQ(0u, notifier.LateCalls());
  }
  ZQCONN::Connector* root_ = nullptr;
};

TEST_F(RootRaces, MemberCallsOnThreeThreadsSurviveStartStopCyclesWithTheProductFlapping) {
  ZQCONN::TasksSynchronizer* tasks = nullptr;
  ZQCONN::TaskSettingsSynchronizer2* taskSettings = nullptr;
  ZQCONN::AppSynchronizer* app = nullptr;
  root_->GetTasksSynchronizer(&tasks);
  root_->GetTaskSettingsSynchronizer(&taskSettings);
  root_->GetAppSynchronizer(&app);
  std::atomic<int> answered{0};
  {
    Racers racers;
    // Any answer or agent error will do; what counts is that none crashes.
    racers.Add([&] {
      int state = 0;
      if (!Catch([&] { tasks->GetTaskStatus(L"Protection", state, nullptr, nullptr); }).thrown) ++answered;
    });
    racers.Add([&] {
      Catch([&] {
        wchar_t* id = taskSettings->GetNewTaskId(L"ods");
        ZQSTD_FreeWSTR(id);
        ++answered;
      });
    });
    racers.Add([&] {
      int rtp = 0;
      int error = 0;
      if (!Catch([&] { app->GetRtpState(rtp, error); }).thrown) ++answered;
    });
    CycleWithTheProductFlapping(racers, 40);
  }
  EXPECT_LT(0, answered.load());
  tasks->Release();
  taskSettings->Release();
  app->Release();
}

// The hub's network list and statistics reach the product's services
// through the link, as the members do.
TEST_F(RootRaces, NetworkListCallsAndStatisticsSurviveStartStopCyclesWithTheProductFlapping) {
  const qvr::test::StoredThreat stored(
      control_, {0xA1, 0x0123456789ABCDEFull, std::string(5000, 'q'), L"C:\\Users\\u\\Downloads\\invoice.pdf.exe"});
  ASSERT_FALSE(stored.path().empty());
  control_->Product()->SetNdsStatistics(true, 300, 42);
  velda::testbed::ProductProfile ulvaris;
  ulvaris.name = ulvaris.type = L"Ulvaris";
  control_->Product()->SetProfile(ulvaris);
  ZQCONN::AppSynchronizer* app = nullptr;
  root_->GetAppSynchronizer(&app);
  auto* hub = static_cast<CAppSynchronizerImpl*>(app);
  ZQCONN::NetworkList3* list = nullptr;
  ASSERT_TRUE(app->QueryInterface("ZQCONN::NetworkList3", reinterpret_cast<void**>(&list)));
  std::atomic<int> listed{0};
  std::atomic<int> read{0};
  std::atomic<int> counted{0};
  {
    Racers racers;
    racers.Add([&] {
      ZQSTD::TYWSTRARR ids{nullptr, 0};
      if (!Catch([&] { list->GetItemsList(L"Quarantine", 0, 10, ids); }).thrown && ids.count == 1) ++listed;
      ZQSTD_FreeArrayWSTR(&ids);
    });
    racers.Add([&] {
      ZQPAR::Params* info = nullptr;
      Catch([&] { list->GetItemInfo(L"Quarantine", L"00000000000000a1", &info); });
      if (info != nullptr) info->Release();
    });
    // An item file opened on one connection and read while a disconnect
    // gives its quarantine service back.
    racers.Add([&] {
      ZQCONN::NetworkListItemsFile* file = nullptr;
      Catch([&] { list->GetItemFile(L"Quarantine", L"00000000000000a1", &file); });
      if (file == nullptr) return;
      char chunk[64];
      for (uint64_t at = 0; at < 5000; at += sizeof chunk) {
        uint32_t received = 0;
        if (file->GetFileChunk(at, chunk, sizeof chunk, &received) == ZQCONN::NLST_CHUNK_FAILED) break;
        if (at == 0 && received == sizeof chunk) ++read;
      }
      file->Release();
    });
    racers.Add([&] {
      cNDSStatistics statistics;
      if (hub->GetNdsStatistics(statistics)) ++counted;
    });
    // Besides dying, the product says now and then that it is going: the
    // task's disconnect then gives the services back through a live proxy.
    racers.Add([&] {
      g_pProduct->RequestDisconnect();
      Current().clock->Advance(100);
    });
    // Each start lasts until a file was read or a short while has passed,
    // so the stop and the disconnects meet reads in flight.
    CycleWithTheProductFlapping(racers, 40, [&] {
      const int before = read.load();
      WaitFor([&] { return read.load() > before; }, 50);
    });
  }
  // Calls got through at times: the race was run, not avoided. (Which
  // ones depends on how far each short start got with the product.)
  EXPECT_LT(0, listed.load() + read.load() + counted.load());
  list->Release();
  app->Release();
}

// An item file outlives the call that made it, but not the start nor the
// connection it was opened on: once either has ended it reads nothing and
// its release closes nothing of what that start or connection used.
// Whether the quarantine service the item file came from has been given back.
bool QuarantineGivenBack(velda::testbed::Control* control) {
  for (const auto& request : control->Product()->ServiceRequests())
    if (request.name == "quarantine" && request.service != nullptr && !request.released) return false;
  return true;
}

struct FileOriginEnd {
  const char* name;
  std::function<void(ZQCONN::Connector* root, velda::testbed::Control* control)> end;
};

class ItemFileOrigins : public RootRaces, public ::testing::WithParamInterface<FileOriginEnd> {};

TEST_P(ItemFileOrigins, AnItemFileKeptAcrossTheEndReadsNothingAndReleasesSafely) {
  const FileOriginEnd& c = GetParam();
  const qvr::test::StoredThreat stored(control_, {0xA1, 0x0123456789ABCDEFull, std::string(100, 'q')});
  qvr::testbed::agent::RecordingNotifier notifier;
  ZQCONN::AppSynchronizer* app = nullptr;
  root_->GetAppSynchronizer(&app);
  ZQCONN::NetworkList3* list = nullptr;
  ASSERT_TRUE(app->QueryInterface("ZQCONN::NetworkList3", reinterpret_cast<void**>(&list)));
  ASSERT_FALSE(Catch([&] { root_->StartIntegration(&notifier); }).thrown);
  ZQCONN::NetworkListItemsFile* file = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    Current().clock->Advance(300);
    Catch([&] { list->GetItemFile(L"Quarantine", L"00000000000000a1", &file); });
    return file != nullptr;
  }));
  c.end(root_, control_);
  char chunk[16];
  uint32_t received = 1;
  EXPECT_EQ(ZQCONN::NLST_CHUNK_FAILED, file->GetFileChunk(0, chunk, sizeof chunk, &received)) << c.name;
  EXPECT_EQ(0u, received) << c.name;
  ZQPAR::Params* info = nullptr;
  EXPECT_EQ(1185, Catch([&] { file->GetFileInfo(&info); }).code) << c.name;
  file->Release();
  root_->StopIntegration();  // a second stop is harmless
  list->Release();
  app->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Root, ItemFileOrigins,
    ::testing::Values(FileOriginEnd{"Stop", [](ZQCONN::Connector* root,
                                               velda::testbed::Control*) { ASSERT_TRUE(root->StopIntegration()); }},
                      // The product says it is going and stays: the connector
                      // task disconnects on its next pass.
                      FileOriginEnd{"Disconnect",
                                    [](ZQCONN::Connector*, velda::testbed::Control* control) {
                                      ASSERT_TRUE(WaitFor([] { return g_pProduct->Connected(); }));
                                      g_pProduct->RequestDisconnect();
                                      ASSERT_TRUE(WaitFor([&] { return QuarantineGivenBack(control); }));
                                      ASSERT_FALSE(g_pProduct->Connected());
                                    }}),
    [](const ::testing::TestParamInfo<FileOriginEnd>& info) { return std::string(info.param.name); });

// --- the link on its own ---

class LinkRaces : public ConnectionWatch {
 protected:
  void StartConnected() {
    Start();
    ASSERT_TRUE(WaitFor([&] { return link_->Connected(); }));
  }
  // "Scan_A", a task that failed: a profile message about it makes the link
  // ask the product for the error's text.
  void AddFailedTask() {
    velda::testbed::ProductProfile failed;
    failed.name = L"Scan_A";
    failed.type = L"ods";
    failed.state = 0x4000F0u;
    failed.lastError = 0x80027006u;
    product_->SetProfile(failed);
  }
  // Stops the link on a thread of its own; false when it hung.
  bool StopsWithin(DWORD ms) {
    return ReturnsWithin(ms, [&] { link_->DeinitProductConnector(); });
  }
};

// The product delivers "product going" and a profile message inside one of
// its own calls, which an agent thread is waiting for.
struct InsideCallCase {
  const char* name;
  const char* op;  // the product call that delivers
  std::function<void(CProductConnector&)> call;
};

class DeliveriesInsideProductCalls : public LinkRaces, public ::testing::WithParamInterface<InsideCallCase> {};

TEST_P(DeliveriesInsideProductCalls, NeitherHangTheCallerNorTheTaskNorTheStop) {
  const InsideCallCase& c = GetParam();
  const int cycles = StressCycles(3);
  AddFailedTask();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    StartConnected();
    product_->DeliverInsideCall(c.op, kProfileClass, kProfileStateFailedId, 1, L"Scan_A");
    product_->DeliverInsideCall(c.op, kProductGoingClass, kProductGoingId, 1);
    EXPECT_TRUE(ReturnsWithin(10000, [&] { c.call(*link_); })) << c.name << ", cycle " << cycle;
    // The disconnect the product asked for runs on the task's next pass,
    // and tells the agent there.
    Passes(1);
    EXPECT_FALSE(link_->Connected()) << c.name;
    EXPECT_TRUE(notifier_.WaitFor([](const std::vector<NotifierCall>& calls) {
      for (const NotifierCall& call : calls)
        if (call.operation == "ApplicationStateChange" && call.value1 == ZQCONN::APP_STATE_INACTIVE) return true;
      return false;
    }));
    ASSERT_TRUE(StopsWithin(10000)) << c.name;
    link_.reset();
    notifier_.Clear();
    control_->ClearFaults();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Link, DeliveriesInsideProductCalls,
    ::testing::Values(InsideCallCase{"StopProduct", "tm.1",
                                     [](CProductConnector& link) { link.SetProductState(false); }},
                      InsideCallCase{"SetProfileInfo", "tm.3",
                                     [](CProductConnector& link) {
                                       cProfileBase profile;
                                       link.SetProfileInfo("Protection", &profile);
                                     }},
                      InsideCallCase{"GetService", "tm.22", [](CProductConnector& link) { link.NDSGetService(); }},
                      InsideCallCase{"CryptString", "tm.22",
                                     [](CProductConnector& link) {
                                       cRecString text;
                                       text = L"secret";
                                       link.CryptString(text, true, false);
                                     }},
                      InsideCallCase{"Message", "sys.28", [](CProductConnector& link) { link.GetPackageInfoText(); }}),
    [](const ::testing::TestParamInfo<InsideCallCase>& info) { return std::string(info.param.name); });

// A notifier that blocks inside a disconnect's notice until a stop begins:
// the stop is not held up by the link's lock, and what the disconnect had
// still to say is dropped.
struct BlockingNotifierCase {
  const char* operation;
  int value;  // of value1 the blocking call carries; -1: any
};

class BlockingNotifier : public LinkRaces, public ::testing::WithParamInterface<BlockingNotifierCase> {};

TEST_P(BlockingNotifier, AStopDuringTheBlockEndsAndTheRestIsDropped) {
  const BlockingNotifierCase& c = GetParam();
  const int cycles = StressCycles(3);
  for (int cycle = 0; cycle < cycles; ++cycle) {
    link_ = std::make_unique<CProductConnector>();
    link_->SetLocalizedName(L"Scan_A", L"a");
    link_->SetLocalizedName(L"Scan_B", L"b");
    ASSERT_EQ(0, link_->InitProductConnector(&notifier_));
    ASSERT_TRUE(WaitFor([&] { return link_->Connected(); }));
    std::atomic<bool> blocked{false};
    std::atomic<bool> armed{true};
    CProductConnector* link = link_.get();
    notifier_.OnCall([&](const NotifierCall& call) {
      if (!armed.load() || call.operation != c.operation || (c.value != -1 && call.value1 != c.value)) return;
      armed.store(false);
      blocked.store(true);
      // As an agent whose notifier waits for its own stop to begin.
      WaitFor([&] { return link->ShuttingDown(); }, 10000);
    });
    product_->Kill();
    for (int step = 0; step < 100 && !blocked.load(); ++step) {
      Current().clock->Advance(100);
      WaitFor([&] { return blocked.load(); }, 10);
    }
    ASSERT_TRUE(blocked.load()) << c.operation;
    const size_t before = notifier_.Calls().size();
    EXPECT_TRUE(StopsWithin(10000)) << c.operation;
    notifier_.CountLateCalls(true);
    // The call it blocked in was the last the agent heard.
    EXPECT_EQ(before, notifier_.Calls().size()) << c.operation;
    notifier_.OnCall(nullptr);
    notifier_.CountLateCalls(false);
    link_.reset();
    product_->Revive();
    notifier_.Clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Link, BlockingNotifier,
                         ::testing::Values(BlockingNotifierCase{"TaskStateChange", 7},
                                           BlockingNotifierCase{"RtpStateChange", -1}),
                         [](const ::testing::TestParamInfo<BlockingNotifierCase>& info) {
                           return std::string(info.param.operation);
                         });

TEST_F(LinkRaces, DeliveriesFromTwoFrameworkThreadsDuringShutdownEndBeforeIt) {
  const int cycles = StressCycles(20);
  for (int cycle = 0; cycle < cycles; ++cycle) {
    StartConnected();
    std::atomic<velda::IObject*> receiver{link_->Receiver()};
    std::atomic<int> delivered{0};
    {
      Racers racers;
      for (int thread = 0; thread < 2; ++thread) {
        racers.Add([&] {
          int32_t seconds = 0x60000000;
          uint32_t size = sizeof seconds;
          // A closed receiver answers "no live receiver"; a live one hands
          // the message to the link, which tells the agent.
          if (control_->DeliverMessage(receiver.load(), kProductStateClass, kFullScanCompletedId, &seconds, &size) ==
              velda::kOk)
            ++delivered;
        });
      }
      WaitFor([&] { return delivered.load() > 0; });
      link_->DeinitProductConnector();
      notifier_.CountLateCalls(true);
      WaitFor([&] { return delivered.load() > 4; }, 50);
      racers.Stop();
    }
    EXPECT_EQ(0u, notifier_.LateCalls()) << "cycle " << cycle;
    EXPECT_LT(0, delivered.load());
    notifier_.CountLateCalls(false);
    link_.reset();
    notifier_.Clear();
  }
}

TEST_F(LinkRaces, StartAndStopOnTwoThreadsNeverHang) {
  const int cycles = StressCycles(30);
  link_ = std::make_unique<CProductConnector>();
  CProductConnector* link = link_.get();
  std::atomic<bool> go{false};
  auto starts = [&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < cycles; ++i) link->InitProductConnector(nullptr);
  };
  auto stops = [&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < cycles; ++i) link->DeinitProductConnector();
  };
  std::thread starter(starts);
  const bool stopped = ReturnsWithin(30000, [&] {
    go.store(true);
    stops();
    starter.join();
  });
  ASSERT_TRUE(stopped);
  link_->DeinitProductConnector();
}

// The shutdown's pool close lets every sleeper of the stepped clock go, so
// the pass is looked at earlier: when the shutdown tells the product of the
// disconnect, the product answers with a delivery whose notice to the agent
// waits (bounded) for the pass to have ended.
TEST_F(LinkRaces, AStopWithTheConnectionStateKeyPresentDoesNotWaitForTheWatch) {
  qvr::UniqueKey key;
  ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(Current().machineRoot, kAvStateKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             key.addressof(), nullptr));
  AddFailedTask();
  const int cycles = StressCycles(5);
  for (int cycle = 0; cycle < cycles; ++cycle) {
    Start();
    Passes(2);  // the watch is armed; the task rests in its pause
    // One more pass on a thread of its own, held in the watch's wait: stepped
    // time stands still, so only the shutdown's wake can end that wait.
    const int resting = Current().clock->Sleepers();
    std::atomic<bool> passed{false};
    std::thread pass([&] {
      link_->RunWatchPass();
      passed.store(true);
    });
    ASSERT_TRUE(WaitFor([&] { return Current().clock->Sleepers() > resting; }));
    std::atomic<int> seenDuringStop{-1};
    notifier_.OnCall([&](const NotifierCall& call) {
      if (call.operation != "TaskStateChange" || seenDuringStop.load() != -1) return;
      seenDuringStop.store(WaitFor([&] { return passed.load(); }, 5000) ? 1 : 0);
    });
    product_->DeliverInsideCall("sys.28", kProfileClass, kProfileStateFailedId, 1, L"Scan_A");
    EXPECT_TRUE(StopsWithin(10000)) << "cycle " << cycle;
    EXPECT_EQ(1, seenDuringStop.load()) << "cycle " << cycle;
    if (!passed.load()) Current().clock->Advance(1000);
    pass.join();
    notifier_.OnCall(nullptr);
    link_.reset();
    control_->ClearFaults();
  }
}

TEST_F(LinkRaces, TaskIdsAskedForOnFourThreadsAreAllDifferentAndTheLastIsSaved) {
  Start();
  constexpr int kThreads = 4;
  const int perThread = StressCycles(25);
  std::vector<std::vector<std::wstring>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) ids[t].push_back(link_->GenerateTaskId(L"ods"));
    });
  for (std::thread& thread : threads) thread.join();
  std::set<std::wstring> distinct;
  for (const auto& list : ids) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(static_cast<size_t>(kThreads * perThread), distinct.size());
  EXPECT_EQ(static_cast<uint32_t>(kThreads * perThread), link_->TaskUnique.load());
  // What a restart reads back is the last number handed out.
  link_->DeinitProductConnector();
  link_ = std::make_unique<CProductConnector>();
  ASSERT_EQ(0, link_->InitProductConnector(&notifier_));
  EXPECT_EQ(static_cast<uint32_t>(kThreads * perThread), link_->TaskUnique.load());
}

TEST_F(LinkRaces, ALocalizedNameHandedOutStaysWhenTheNameIsSetAgain) {
  Start();
  cProfileBase profile;
  profile.name = L"Scan_Objects";
  link_->SetLocalizedName(L"Scan_Objects", L"Objects");
  const wchar_t* handedOut = link_->GetProfileLocalizedName(profile);
  ASSERT_NE(nullptr, handedOut);
  link_->SetLocalizedName(L"Scan_Objects", L"A much longer name that needs a buffer of its own");
  EXPECT_STREQ(L"Objects", handedOut);
  EXPECT_STREQ(L"Objects", link_->GetProfileLocalizedName(profile));
}

}  // namespace
}  // namespace qvr::test

// The agent's start and stop of integration, 1,000 times, through the
// connector's exports against the simulated product: the time per cycle, the
// last 100 cycles against the first 100 (the 100 just after a warm-up are the
// baseline of the same run), and what the process holds afterwards against
// what it held after the warm-up: threads, framework heap blocks and live
// framework objects over the 1,000 cycles, handles over their last 500
// (Wine's own pools take handles in the first few hundred cycles of a
// process, then stay flat). The warm-up cycles connect and run a pass of the
// connection watch each, so every path a cycle can take has run once before
// the baseline. Then the time a stop takes 5 ms after its
// start (median and 90th percentile of 200), without and with the agent's
// connection-state key, which the connector watches while it runs.
//
// Targets: growth 0 in every count; the last 100 cycles no slower than 1.2
// times the first 100; a stop with the key no slower than 1.5 times one
// without (the watch must not hold it up). Real time, read from the
// performance counter.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_timing.h"
#include "common/clock.h"
#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqerr.h"
#include "testbed/agent/product_installation.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/simulated_agent.h"
#include "testbed/velda/control.h"
#include "tests/support/process_counts.h"

using qvr::testbed::agent::ProductInstallation;
using qvr::testbed::agent::RecordingNotifier;
using qvr::testbed::agent::SimulatedAgent;

namespace {

constexpr int kWarmUp = 20;
constexpr int kCycles = 1000;
constexpr int kWindow = 100;
constexpr int kHandlesFrom = 500;

using bench::Seconds;

struct Counts {
  long handles;
  long threads;
  long heapBlocks;
  long objects;
};

Counts Now() {
  velda::testbed::Control* framework = VdTestControl();
  return Counts{qvr::test::ProcessHandleCount(), qvr::test::ProcessThreadCount(),
                static_cast<long>(framework->LiveHeapBlocks()), static_cast<long>(framework->LiveObjects().size())};
}

// One start and stop; false when the start raised an agent error.
bool Cycle(ZQCONN::Connector* root, RecordingNotifier& notifier) {
  bool started = true;
  try {
    root->StartIntegration(&notifier);
  } catch (ZQERR::Error* error) {
    started = false;
    if (error != nullptr) error->Release();
  }
  root->StopIntegration();
  return started;
}

// One start that waits for the connect (the application reported running,
// which the watch's first pass does) before it stops; false when it did not
// connect within 5 s.
bool ConnectedCycle(ZQCONN::Connector* root, RecordingNotifier& notifier) {
  notifier.Clear();
  bool connected = false;
  try {
    root->StartIntegration(&notifier);
    connected = notifier.WaitFor(
        [](const std::vector<qvr::testbed::agent::NotifierCall>& calls) {
          for (const auto& call : calls)
            if (call.operation == "ApplicationStateChange" && call.value1 == ZQCONN::APP_STATE_RUNNING) return true;
          return false;
        },
        5000);
  } catch (ZQERR::Error* error) {
    if (error != nullptr) error->Release();
  }
  root->StopIntegration();
  return connected;
}

const char* Verdict(bool met) { return met ? "ok" : "MISSES the target"; }

struct StopTimes {
  double median;
  double p90;
};

// The stop of integration 5 ms after its start, `count` times.
StopTimes MeasureStops(ZQCONN::Connector* root, RecordingNotifier& notifier, int count) {
  std::vector<double> times;
  times.reserve(count);
  for (int i = 0; i < count; ++i) {
    try {
      root->StartIntegration(&notifier);
    } catch (ZQERR::Error* error) {
      if (error != nullptr) error->Release();
    }
    qvr::GetClock().Sleep(5);
    const double begin = Seconds();
    root->StopIntegration();
    times.push_back(Seconds() - begin);
    if (i % 50 == 0) {
      VdTestControl()->ClearCalls();
      notifier.Clear();
    }
  }
  std::sort(times.begin(), times.end());
  return StopTimes{times[times.size() / 2], times[times.size() * 9 / 10]};
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ProductInstallation product(L"");
  if (!product.Written()) {
    std::printf("start/stop: the simulated product could not be installed\n");
    return 1;
  }
  SimulatedAgent agent;
  if (!agent.Load()) {
    std::printf("start/stop: the connector could not be loaded (error %lu)\n", agent.LastError());
    return 1;
  }
  ZQCONN::Connector* root = agent.CreateConnector();
  if (root == nullptr) {
    std::printf("start/stop: no root\n");
    return 1;
  }
  RecordingNotifier notifier;
  int failed = 0;
  // Wine creates some threads and handles of its own on first use.
  int unconnected = 0;
  for (int i = 0; i < kWarmUp; ++i) unconnected += ConnectedCycle(root, notifier) ? 0 : 1;
  VdTestControl()->ClearCalls();
  notifier.Clear();
  const Counts before = Now();
  Counts midway{};

  std::vector<double> times;
  times.reserve(kCycles);
  for (int i = 0; i < kCycles; ++i) {
    if (i == kHandlesFrom) {
      notifier.Clear();
      VdTestControl()->ClearCalls();
      midway = Now();
    }
    if (i % 100 == 0) {
      // The simulated framework and agent log what they are asked, up to a
      // bound; an empty log every hundred cycles keeps each cycle's cost alike.
      VdTestControl()->ClearCalls();
      notifier.Clear();
    }
    const double begin = Seconds();
    failed += Cycle(root, notifier) ? 0 : 1;
    times.push_back(Seconds() - begin);
  }
  notifier.Clear();
  const Counts after = Now();

  double first = 0;
  double last = 0;
  for (int i = 0; i < kWindow; ++i) {
    first += times[i];
    last += times[kCycles - kWindow + i];
  }
  double total = 0;
  for (double t : times) total += t;
  const double slowdown = last / first;

  std::printf("start/stop: %d StartIntegration/StopIntegration cycles through the exports%s\n", kCycles,
              failed != 0 ? " (some starts failed: see below)" : "");
  std::printf("  time per cycle: %.2f ms on average; first %d: %.2f ms, last %d: %.2f ms\n", total / kCycles * 1e3,
              kWindow, first / kWindow * 1e3, kWindow, last / kWindow * 1e3);
  std::printf("  last %d against first %d: %.2fx   target 1.2x or less   %s\n", kWindow, kWindow, slowdown,
              Verdict(slowdown <= 1.2));
  const struct {
    const char* what;
    long before;
    long after;
  } rows[] = {{"threads", before.threads, after.threads},
              {"framework heap blocks", before.heapBlocks, after.heapBlocks},
              {"live framework objects", before.objects, after.objects}};
  for (const auto& row : rows) {
    std::printf("  growth of %-24s %+ld (%ld -> %ld) over %d cycles   target 0   %s\n", row.what, row.after - row.before,
                row.before, row.after, kCycles, Verdict(row.after <= row.before));
  }
  std::printf("  growth of %-24s %+ld (%ld -> %ld) over the last %d cycles   target 0   %s\n", "handles",
              after.handles - midway.handles, midway.handles, after.handles, kCycles - kHandlesFrom,
              Verdict(after.handles <= midway.handles));
  std::printf("  (handles over all %d cycles: %+ld)\n", kCycles, after.handles - before.handles);
  if (failed != 0) std::printf("  starts that raised an agent error: %d\n", failed);
  if (unconnected != 0) std::printf("  warm-up cycles that did not connect: %d of %d\n", unconnected, kWarmUp);

  constexpr int kStops = 200;
  const StopTimes without = MeasureStops(root, notifier, kStops);
  if (!product.CreateConnectionStateKey()) {
    std::printf("start/stop: the connection-state key could not be created\n");
    return 1;
  }
  const StopTimes with = MeasureStops(root, notifier, kStops);
  notifier.Clear();
  std::printf("  stop 5 ms after start (%d each): without the connection-state key median %.2f ms, 90th %.2f ms\n",
              kStops, without.median * 1e3, without.p90 * 1e3);
  const double stopRatio = with.median / without.median;
  std::printf("  with the key: median %.2f ms, 90th %.2f ms; median %.2fx   target 1.5x or less   %s\n",
              with.median * 1e3, with.p90 * 1e3, stopRatio, Verdict(stopRatio <= 1.5));

  root->Release();
  agent.Deinit();
  agent.Unload();
  return 0;
}

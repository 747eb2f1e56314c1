// Product events delivered to the started connector as connector message
// 0x1006 (through the connector's receive procedure, called the way the
// framework's delivery thread calls it) and published to a recording agent
// notifier, against building the same event Params by hand with the agent
// SDK and calling the same notifier. Both run on one worker thread of the
// benchmark, so neither pays for the testbed's thread per delivery. The
// figure is events per second of each and their ratio.
//
// Target: delivery and publishing within 1.5 times the hand-built events.
// Real time, read from the performance counter.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_timing.h"
#include "common/owner.h"
#include "common/records/framework_services.h"
#include "common/records/product_event.h"
#include "common/records/record_cast.h"
#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqerr.h"
#include "sdk/agent/zqpar.h"
#include "sdk/velda/object.h"
#include "sdk/velda/receiver.h"
#include "testbed/agent/product_installation.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/simulated_agent.h"
#include "testbed/velda/control.h"

using qvr::testbed::agent::ProductInstallation;
using qvr::testbed::agent::RecordingNotifier;
using qvr::testbed::agent::SimulatedAgent;

namespace {

constexpr uint32_t kConnectorClass = 0xF35C70CB;
constexpr uint32_t kProductEvent = 0x1006;
constexpr uint64_t kEpoch = 6213559680000000000ull;  // 1970 in 10-ns units since year 1

using bench::Seconds;

using bench::Median;

// The connector's message receiver among the framework's objects.
velda::IObject* FindReceiver(velda::testbed::Control& framework) {
  for (const velda::testbed::ObjectInfo& info : framework.LiveObjects())
    if (info.interfaceId == 9 && info.created) return info.object;
  return nullptr;
}

// A copy of `source` made value by value with the SDK's own constructors, as
// a hand-written event would be built (nested Params and arrays are cloned).
ZQPAR::Params* BuildByHand(ZQPAR::Params* source) {
  ZQPAR::Params* params = nullptr;
  ZQPAR_CreateParams(&params);
  ZQSTD::TYWSTRARR names{nullptr, 0};
  source->GetValueNames(&names);
  for (unsigned long i = 0; i < names.count; ++i) {
    ZQPAR::Value* value = nullptr;
    source->GetValue(names.items[i], &value);
    ZQPAR::Value* made = nullptr;
    switch (value->GetType()) {
      case ZQPAR::STRING_T: {
        ZQPAR::StringValue* text = nullptr;
        ZQPAR::CreateValue(static_cast<ZQPAR::StringValue*>(value)->GetValue(), &text);
        made = text;
        break;
      }
      case ZQPAR::INT_T: {
        ZQPAR::IntValue* number = nullptr;
        ZQPAR::CreateValue(static_cast<ZQPAR::IntValue*>(value)->GetValue(), &number);
        made = number;
        break;
      }
      case ZQPAR::LONG_T: {
        ZQPAR::LongValue* number = nullptr;
        ZQPAR::CreateValue(static_cast<ZQPAR::LongValue*>(value)->GetValue(), &number);
        made = number;
        break;
      }
      case ZQPAR::BOOL_T: {
        ZQPAR::BoolValue* flag = nullptr;
        ZQPAR::CreateValue(static_cast<ZQPAR::BoolValue*>(value)->GetValue(), &flag);
        made = flag;
        break;
      }
      default:
        value->Clone(&made);
        break;
    }
    params->AddValue(names.items[i], made);
    made->Release();
    value->Release();
  }
  ZQSTD_FreeArrayWSTR(&names);
  return params;
}

struct Work {
  // Delivery: the receive procedure, its receiver and the event.
  velda::ReceiveProcedure procedure;
  velda::IObject* receiver;
  cProductEvent* event;
  // By hand: the notifier, the Params to rebuild, the type and the time.
  RecordingNotifier* notifier;
  ZQPAR::Params* model;
  const wchar_t* type;
  ZQCONN::TimePair time;
  int count;
  bool byHand;
};

DWORD WINAPI RunBatch(void* argument) {
  auto* work = static_cast<Work*>(argument);
  for (int i = 0; i < work->count; ++i) {
    if (work->byHand) {
      ZQPAR::Params* event = BuildByHand(work->model);
      work->notifier->PublishEvent(work->type, event, &work->time);
      event->Release();
    } else {
      work->procedure(work->receiver, kConnectorClass, kProductEvent, nullptr, nullptr, nullptr, work->event,
                      RecordPayloadSizePointer());
    }
  }
  return 0;
}

struct Start {
  Work* work;
  HANDLE go;
  double begin;
  double end;
};

DWORD WINAPI TimedBatch(void* argument) {
  auto* start = static_cast<Start*>(argument);
  ::WaitForSingleObject(start->go, INFINITE);
  start->begin = Seconds();
  RunBatch(start->work);
  start->end = Seconds();
  return 0;
}

// One batch on a worker thread; the thread's creation is outside the time.
double BatchSeconds(Work& work) {
  const qvr::UniqueHandle go(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Start start{&work, go.get(), 0, 0};
  const qvr::UniqueHandle thread(::CreateThread(nullptr, 0, TimedBatch, &start, 0, nullptr));
  ::SetEvent(go.get());
  ::WaitForSingleObject(thread.get(), INFINITE);
  return start.end - start.begin;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ProductInstallation product(L"");
  SimulatedAgent agent;
  if (!product.Written() || !agent.Load()) {
    std::printf("event publishing: the simulated product or the connector is missing\n");
    return 1;
  }
  ZQCONN::Connector* root = agent.CreateConnector();
  RecordingNotifier notifier;
  try {
    root->StartIntegration(&notifier);
  } catch (ZQERR::Error* error) {
    std::printf("event publishing: StartIntegration failed with agent error %ld\n", error->GetId());
    error->Release();
    return 1;
  }
  velda::testbed::Control* framework = VdTestControl();
  qvr::records::BindFramework(framework->Root());
  velda::IObject* receiver = FindReceiver(*framework);
  int exitCode = 0;
  if (receiver == nullptr) {
    std::printf("event publishing: the connector's receiver was not found\n");
    exitCode = 1;
  } else {
    cProductEvent event;
    event.eventId = 805;
    event.severity = 3;
    event.eventTime = kEpoch + 1767225600ull * 10000000ull;
    event.description = L"a device was plugged in";
    event.eventTypeDisplayName = L"Device plugged in";
    event.taskDisplayName = L"Device control";

    notifier.Clear();
    // The first one as the framework delivers it, to check it is published.
    const velda::result_t answer =
        framework->DeliverMessage(receiver, kConnectorClass, kProductEvent, &event, RecordPayloadSizePointer());
    const std::vector<qvr::testbed::agent::NotifierCall> calls = notifier.CallsOf("PublishEvent");
    if (calls.size() != 1 || calls[0].params == nullptr) {
      std::printf("event publishing: the event was not published (answer 0x%08X)\n", static_cast<unsigned>(answer));
      exitCode = 1;
    } else {
      constexpr int kBatch = 500;
      velda::ReceiveProcedure procedure = nullptr;
      uint32_t got = 0;
      velda::System(receiver)->PropertyGet(&got, velda::kPropReceiverProcedure, &procedure, sizeof procedure);
      Work delivery{procedure, receiver, &event, nullptr, nullptr, nullptr, {0, 0}, kBatch, false};
      Work byHand{nullptr,       nullptr, nullptr, &notifier, calls[0].params.get(), calls[0].text.c_str(),
                  calls[0].time, kBatch,  true};
      std::vector<double> ratios, delivered, built;
      // The framework's call log is the testbed's bookkeeping, paid only by
      // the delivered side: it is not the connector's cost.
      framework->SetCallLogging(false);
      for (int round = 0; round < 9; ++round) {
        notifier.Clear();
        delivered.push_back(BatchSeconds(delivery));
        // Every delivered event must have been published, or the figure says nothing.
        if (notifier.CallsOf("PublishEvent").size() != static_cast<size_t>(kBatch)) {
          std::printf("  a delivered event was not published\n");
          exitCode = 1;
        }
        notifier.Clear();
        built.push_back(BatchSeconds(byHand));
        ratios.push_back(delivered.back() / built.back());
      }
      framework->SetCallLogging(true);
      if (procedure == nullptr) std::printf("  the receive procedure could not be read\n");
      const double ratio = Median(ratios);
      std::printf(
          "event publishing: product events as connector message 0x1006, against the same Params built by "
          "hand\n");
      std::printf("  delivered and published: %8.0f events/s; built by hand and published: %8.0f events/s\n",
                  kBatch / Median(delivered), kBatch / Median(built));
      std::printf("  ratio %.2fx   target 1.5x or less   %s\n", ratio, ratio <= 1.5 ? "ok" : "MISSES the target");
    }
  }
  qvr::records::BindFramework(nullptr);
  root->StopIntegration();
  notifier.Clear();
  root->Release();
  agent.Deinit();
  agent.Unload();
  return exitCode;
}

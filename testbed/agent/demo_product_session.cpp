/*
 * Plays one life of the product against a running connector and prints what the agent's notifier
 * has recorded after each step. ShowProductLinkSession waits for the running state, switches a
 * task on and off, delivers one event per entry of DemoEvents to the connector's receiver, then
 * kills and revives the product. Nothing here clears the notifier's record, so PrintCalls works
 * from an index into it and HasState counts from its start. The records must be bound to the
 * product's framework before the first event is made and unbound after the last one is gone.
 */
#include "testbed/agent/demo_product_session.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/records/event_detail_records.h"
#include "common/records/framework_binding.h"
#include "common/records/product_event.h"
#include "common/records/record_cast.h"
#include "common/records/threat_records.h"
#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqpar.h"
#include "testbed/agent/simulated_product_control.h"
#include "testbed/velda/control.h"

namespace qvr::testbed::agent {
namespace {

// Message class of the connector's own receiver: ConnectorReceiver searches by it, and the events
// are delivered with it.
constexpr uint32_t kConnectorClass = 0xF35C70CBu;
constexpr uint32_t kPublishEventId = 0x1006;
constexpr uint32_t kProfileStateChanged = 0x1000;
// Upper bound for each wait on an application state, 15 seconds; after a timeout the session
// prints a note and goes on.
constexpr unsigned kWaitMs = 15000;
// 2026-01-01 00:00:00 as the product's event time (10-ns units since year 1).
constexpr uint64_t kEventTime = 6213559680000000000ull + 1767225600ull * 100000000ull;

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  // The first call only measures. Passing the length explicitly leaves the terminator out of the
  // count, so the string gets exactly the UTF-8 bytes; a Cyrillic letter, for example, takes two.
  int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

// "NAME=value" for each value of the Params, in order.
std::string Values(ZQPAR::Params* params) {
  if (params == nullptr) return "no values";
  std::string out;
  ZQSTD::TYWSTRARR names{nullptr, 0};
  params->GetValueNames(&names);
  for (unsigned long i = 0; i < names.count; ++i) {
    ZQPAR::Value* value = nullptr;
    params->GetValue(names.items[i], &value);
    // A name without a value is left out of the line, together with its separator.
    if (value == nullptr) continue;
    std::string text;
    switch (value->GetType()) {
      case ZQPAR::STRING_T:
        text = Narrow(static_cast<ZQPAR::StringValue*>(value)->GetValue());
        break;
      case ZQPAR::INT_T:
        text = std::to_string(static_cast<ZQPAR::IntValue*>(value)->GetValue());
        break;
      case ZQPAR::DATETIME_T:
        text = "time " + std::to_string(static_cast<ZQPAR::DateTimeValue*>(value)->GetValue());
        break;
      default:
        // Other types, nested ones among them, show only their type number.
        text = "(type " + std::to_string(value->GetType()) + ")";
    }
    value->Release();
    if (!out.empty()) out += ", ";
    out += Narrow(names.items[i]) + "=" + text;
  }
  ZQSTD_FreeArrayWSTR(&names);
  return out;
}

// Prints the calls recorded from `from` on; returns the new count.
size_t PrintCalls(RecordingNotifier& notifier, size_t from) {
  // Works on a copy, so calls recorded during the printing are left for the next round; the count
  // returned is the size of this copy, not of the live record.
  const std::vector<NotifierCall> calls = notifier.Calls();
  for (size_t i = from; i < calls.size(); ++i) {
    const NotifierCall& call = calls[i];
    // Not printed, but still covered by the returned count, so the next round does not meet it
    // again.
    if (call.operation == "QueryInterface") continue;
    std::printf("  agent <- %s", call.operation.c_str());
    if (call.operation == "ApplicationStateChange") {
      std::printf("(%s)", call.value1 == ZQCONN::APP_STATE_RUNNING    ? "APP_STATE_RUNNING"
                          : call.value1 == ZQCONN::APP_STATE_INACTIVE ? "APP_STATE_INACTIVE"
                                                                      : std::to_string(call.value1).c_str());
    } else if (call.operation == "RtpStateChange") {
      std::printf("(protection state %d%s, error %d)", call.value1,
                  call.value1 == ZQCONN::APP_RTP_STATE_STOPPED ? " stopped" : "", call.value2);
    } else if (call.operation == "TaskStateChange") {
      std::printf("(\"%s\", state %d%s)", Narrow(call.text).c_str(), call.value1, call.params ? ", with results" : "");
    } else if (call.operation == "PublishEvent") {
      // The event's values go on a second line; a call without params prints "no values" there.
      std::printf("(\"%s\")\n           %s", Narrow(call.text).c_str(), Values(call.params.get()).c_str());
    } else if (call.operation == "SettingsChange" || call.operation == "TasksSettingsChange") {
      for (const std::wstring& name : call.names) std::printf(" \"%s\"", Narrow(name).c_str());
    }
    std::printf("\n");
  }
  return calls.size();
}

// Counts the matching ApplicationStateChange calls in the whole record, so callers ask for a total
// and not for a new call. After running, inactive, running, the running state satisfies an atLeast
// of 2.
bool HasState(const std::vector<NotifierCall>& calls, int state, size_t atLeast) {
  size_t count = 0;
  for (const NotifierCall& call : calls)
    if (call.operation == "ApplicationStateChange" && call.value1 == state) ++count;
  return count >= atLeast;
}

// One product event of a family, with its detail.
struct DemoEvent {
  const char* family;
  uint16_t id;
  // Builds the detail and attaches it to the event; false keeps the session from sending that
  // event.
  std::function<bool(cProductEvent&)> fill;
};

// T is the record type of the detail. The outcome of assign travels back through DemoEvent::fill
// to the sending loop.
template <class T>
bool Attach(cProductEvent& event, const std::function<void(T&)>& fill) {
  T detail;
  fill(detail);
  return event.detail.assign(&detail);
}

// The list holds functions and no records, so a detail comes into being only when the session
// calls fill, at a time when the framework is bound.
std::vector<DemoEvent> DemoEvents() {
  return {
      {"detection", 302,
       [](cProductEvent& e) {
         return Attach<cDetectObjectInfo>(e, [](cDetectObjectInfo& d) {
           d.m_strObjectName = L"C:\\Users\\demo\\eicar.com";
           d.m_strDetectName = L"EICAR-Test-File";
           d.m_strUserName = L"DEMO\\user";
           d.m_nDetectType = 1;
           d.m_nObjectStatus = 1;
         });
       }},
      {"web", 752,
       [](cProductEvent& e) {
         return Attach<cWebEventDetail>(e, [](cWebEventDetail& d) {
           d.text1 = L"http://blocked.example/";
           d.text2 = L"Blocked sites";
           d.text3 = L"DEMO\\user";
         });
       }},
      {"attack", 651,
       [](cProductEvent& e) {
         return Attach<cNetworkAttackDetail>(e, [](cNetworkAttackDetail& d) {
           d.attackName = L"Port scan";
           d.protocol = 6;
           d.port = 445;
           d.addressVersion = 4;
           d.ipv4Address = 0xC0A80001u;
         });
       }},
      {"device", 805,
       [](cProductEvent& e) {
         return Attach<cDeviceEventDetail>(e, [](cDeviceEventDetail& d) {
           d.text1 = L"USB stick";
           d.text2 = L"USB\\VID_1234";
         });
       }},
      {"encryption", 912,
       [](cProductEvent& e) {
         return Attach<cEncryptionEventDetail>(e, [](cEncryptionEventDetail& d) {
           d.operationType = 3;
           d.diskType = 2;
           d.text1 = L"C:\\secret.doc";
           d.text2 = L"E:";
         });
       }},
      {"application launch", 702,
       [](cProductEvent& e) {
         return Attach<cAppControlEventDetail>(e, [](cAppControlEventDetail& d) {
           d.applicationId = 0x0123456789ABCDEFull;
           d.guidText = L"00112233-4455-6677-8899-aabbccddeeff";
           d.applicationText = L"C:\\apps\\tool.exe";
           d.userSid = L"S-1-5-32-544";
         });
       }},
      {"user request", 804,
       [](cProductEvent& e) {
         // The detail equals that of the device event above; the id, 804 instead of 805, makes the
         // difference, as requestText is set on every event.
         return Attach<cDeviceEventDetail>(e, [](cDeviceEventDetail& d) {
           d.text1 = L"USB stick";
           d.text2 = L"USB\\VID_1234";
         });
       }},
  };
}

// The receiver the connector registered for its own message class.
velda::IObject* ConnectorReceiver(velda::testbed::ProductControl* product) {
  // The first match wins. Null means that no receiver is registered for the class, and the session
  // then reports each event as not sent.
  for (const velda::MsgHandlerEntry& entry : product->RegisteredHandlers())
    if (entry.msgClass == kConnectorClass) return entry.receiver;
  return nullptr;
}

}  // namespace

void ShowProductLinkSession(RecordingNotifier& notifier) {
  std::printf("The product link against the simulated product:\n");
  velda::testbed::Control* control = LoadedSimulatedProductControl();
  if (control == nullptr) {
    std::printf("  the simulated product is not loaded: nothing to show\n");
    return;
  }
  velda::testbed::ProductControl* product = control->Product();
  // This program's records live on the simulated framework's heap.
  qvr::records::BindFramework(control->Root());

  // Index of the first call not yet printed; each PrintCalls moves it on, so that no call appears
  // twice.
  size_t shown = 0;
  std::printf(" the product is up; the connector task attaches on its next pass\n");
  const bool running = notifier.WaitFor(
      [](const std::vector<NotifierCall>& calls) { return HasState(calls, ZQCONN::APP_STATE_RUNNING, 1); }, kWaitMs);
  // Printed before the result of the wait is looked at, so a timeout still shows what did arrive.
  shown = PrintCalls(notifier, shown);
  if (!running) std::printf("  no APP_STATE_RUNNING within %u s\n", kWaitMs / 1000);

  std::printf(" the product runs a task: \"Scan_My_Computer\" starts, then stops\n");
  velda::testbed::ProductProfile task;
  task.name = L"Scan_My_Computer";
  task.type = L"scan";
  task.state = 0x200000;  // running
  task.notATask = 0;
  // The profile is stored before the message that announces it, so a receiver that asks for the
  // state on receipt finds the new one. The stop below keeps the same order.
  product->SetProfile(task);
  product->SendProfileMessage(kProfileStateChanged, task.name);
  product->SetProfileState(task.name, 0xA0, 0);  // stopped
  product->SendProfileMessage(kProfileStateChanged, task.name);
  // There is no wait here: calls recorded later than this point come out with the next print.
  shown = PrintCalls(notifier, shown);

  std::printf(" the product sends one event of each family (connector message 0x1006):\n");
  // Looked up once, after the wait that gave the connector time to attach; all events go to this
  // receiver.
  velda::IObject* receiver = ConnectorReceiver(product);
  for (const DemoEvent& demo : DemoEvents()) {
    // A fresh event for each pass, destroyed at its end, so the last one is gone before the
    // framework is unbound.
    cProductEvent event;
    event.eventTime = kEventTime;
    event.eventId = demo.id;
    event.severity = 3;
    event.description = L"Demo event";
    event.requestText = L"Please allow the USB stick";
    event.eventTypeDisplayName = L"Demo type";
    event.taskDisplayName = L"Demo task";
    // The detail is filled before the receiver is checked; a failure of either skips this event
    // only.
    if (!demo.fill(event) || receiver == nullptr) {
      std::printf("  %s event could not be sent\n", demo.family);
      continue;
    }
    // The event is handed over by address and must stay alive until the call returns.
    const velda::result_t answer =
        control->DeliverMessage(receiver, kConnectorClass, kPublishEventId, &event, RecordPayloadSizePointer());
    std::printf("  %s event %u: answered 0x%08x\n", demo.family, demo.id, static_cast<unsigned>(answer));
    shown = PrintCalls(notifier, shown);
  }

  std::printf(" the product dies:\n");
  product->Kill();
  const bool inactive = notifier.WaitFor(
      [](const std::vector<NotifierCall>& calls) { return HasState(calls, ZQCONN::APP_STATE_INACTIVE, 1); }, kWaitMs);
  shown = PrintCalls(notifier, shown);
  if (!inactive) std::printf("  no APP_STATE_INACTIVE within %u s\n", kWaitMs / 1000);

  std::printf(" the product comes back:\n");
  product->Revive();
  // Two are needed because the running state of the first start is still in the record. With 1,
  // the wait would end at once, before the product is back.
  const bool back = notifier.WaitFor(
      [](const std::vector<NotifierCall>& calls) { return HasState(calls, ZQCONN::APP_STATE_RUNNING, 2); }, kWaitMs);
  shown = PrintCalls(notifier, shown);
  if (!back) std::printf("  no second APP_STATE_RUNNING within %u s\n", kWaitMs / 1000);
  // A return added between the two BindFramework calls would have to do this too, or the binding
  // would outlast the session.
  qvr::records::BindFramework(nullptr);
}

}  // namespace qvr::testbed::agent

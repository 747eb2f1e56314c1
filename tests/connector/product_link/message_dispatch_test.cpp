// Product messages reaching the started link: the dispatcher over every
// message class, the product-state handlers and the reboot request, the
// connector's own messages, the replay of the product's queue and the text
// requests, all against the simulated product and the recording agent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/records/firewall_records.h"
#include "common/records/message_records.h"
#include "common/records/product_event.h"
#include "common/records/profile_records.h"
#include "common/records/record_cast.h"
#include "connector/list_sources/aps_objects_manager.h"
#include "sdk/velda/api.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent_sdk/control.h"
#include "testbed/velda/product/payload_records.h"
#include "testbed/velda/product/product_control.h"
#include "tests/connector/product_link/message_link_fixture.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {

using testbed::agent::NotifierCall;
using testbed::agent::RecordingNotifier;

// --- the dispatcher over every class ---

struct ClassCase {
  const char* what;
  uint32_t msgClass;
  uint32_t msgId;
  // Builds the payload and dispatches it; returns the dispatcher's answer.
  std::function<velda::result_t(MessageLinkTest&)> send;
  // Value the dispatcher must return. In this table 1 goes with a request whose handler filled or
  // changed the caller's payload, and 0 covers both notifications and messages that were ignored.
  velda::result_t answer;
  // Names of the agent operations in call order. An empty list is itself a check: the message must
  // not reach the agent.
  std::vector<std::string> agentCalls;
  // Complete trace lines in order, so a changed word, level or hex width in a message fails the
  // row.
  std::vector<std::string> traces;
};

std::vector<ClassCase> ClassCases() {
  // Makes a sender for a raw payload. The captures are by value because the sender runs after
  // these parameters are gone. The length is passed on separately from the four value bytes, so a
  // row can announce 2 bytes while the buffer holds 4. Size is a local copy because Dispatch takes
  // a writable pointer.
  auto bytes = [](uint32_t c, uint32_t id, uint32_t value, uint32_t length) {
    return [=](MessageLinkTest& t) {
      unsigned char buffer[8] = {};
      std::memcpy(buffer, &value, 4);
      uint32_t size = length;
      return t.Dispatch(c, id, buffer, &size);
    };
  };
  // Makes a sender with neither buffer nor size, for messages that carry nothing and for checking
  // a handler that expects a record.
  auto none = [](uint32_t c, uint32_t id) {
    return [=](MessageLinkTest& t) { return t.Dispatch(c, id, nullptr, nullptr); };
  };
  return {
      {"profile state of a task",
       0xC5F5A72E,
       0x1000,
       [](MessageLinkTest& t) {
         // The trace prints the state padded to eight hex digits, so 0x200000 has to appear as
         // 00200000. The same message causes two agent calls, the task state first and the
         // application properties second.
         cProfileBase profile;
         profile.name = L"Scan";
         profile.type = L"odsscan";
         profile.flags = 1;
         profile.state = 0x200000;
         return t.DispatchRecord(0xC5F5A72E, 0x1000, &profile);
       },
       0,
       {"TaskStateChange", "ApplicationPropertiesChange"},
       {"400 CON\tCProductConnector::NotifyStateChanged. Profile state changed profile: Scan, type: odsscan, state: "
        "00200000, err: 00000000"}},
      {"full scan completed",
       0x2937151D,
       0x45AA72E6,
       bytes(0x2937151D, 0x45AA72E6, 1234, 4),
       0,
       {"PublishEvent"},
       {"400 CON\tFull scan completed"}},
      {"full scan completed, 2 bytes", 0x2937151D, 0x45AA72E6, bytes(0x2937151D, 0x45AA72E6, 1234, 2), 0, {}, {}},
      {"registered, unused", 0x7B783EBF, 1, none(0x7B783EBF, 1), 0, {}, {}},
      {"firewall request of another kind",
       0x9D055A72,
       1,
       [](MessageLinkTest& t) {
         // A record type the firewall handler does not take: the answer stays 0 and nothing is
         // traced.
         cSerString other;
         return t.DispatchRecord(0x9D055A72, 1, &other);
       },
       0,
       {},
       {}},
      {"firewall request",
       0x9D055A72,
       7,
       [](MessageLinkTest& t) {
         // The record goes both ways: the handler works on the caller's object and must leave its
         // rule list empty. Two rules go in so that an untouched record cannot pass. The check
         // sits inside the sender because the request is gone once it returns.
         cAHFWSettings request;
         request.packetRules.push_back();
         request.packetRules.push_back();
         const velda::result_t r = t.DispatchRecord(0x9D055A72, 7, &request);
         EXPECT_EQ(0u, request.packetRules.size());
         return r;
       },
       1,
       {},
       {}},
      {"registered, unused too", 0xE7491CD3, 2, none(0xE7491CD3, 2), 0, {}, {}},
      {"vulnerability added",
       0xAC12C604,
       0x5628723B,
       [](MessageLinkTest& t) {
         velda::testbed::cVulnerabilityEventRecord event;
         return t.DispatchRecord(0xAC12C604, 0x5628723B, &event);
       },
       0,
       {"PublishEvent"},
       {}},
      {"file-level audit",
       0x1281F94D,
       3,
       [](MessageLinkTest& t) {
         velda::testbed::cFleAuditEventRecord event;
         return t.DispatchRecord(0x1281F94D, 3, &event);
       },
       0,
       {},
       {}},
      {"file-level audit of another kind",
       0x1281F94D,
       3,
       [](MessageLinkTest& t) {
         // Same class and id as the row before, but with the full-disk record. The handler has to
         // tell them apart by the record's type, and it reports the mismatch with a trace while
         // still answering 0.
         velda::testbed::cFdeAuditEventRecord event;
         return t.DispatchRecord(0x1281F94D, 3, &event);
       },
       0,
       {},
       {"400 CON\t[FLE] The audit event is invalid"}},
      {"full-disk audit",
       0x17E5E950,
       3,
       [](MessageLinkTest& t) {
         velda::testbed::cFdeAuditEventRecord event;
         return t.DispatchRecord(0x17E5E950, 3, &event);
       },
       0,
       {},
       {}},
      {"full-disk audit without payload",
       0x17E5E950,
       3,
       none(0x17E5E950, 3),
       0,
       {},
       {"400 CON\t[FDE] The audit event is invalid"}},
      {"connector: roaming", 0xF35C70CB, 0x1005, bytes(0xF35C70CB, 0x1005, 7, 4), 1, {"QueryInterface"}, {}},
      // Not connected: the disconnect has nothing to undo. (Connected, the
      // connector task disconnects on its next pass: link_races_test.cpp.)
      {"product going away",
       0xA4094CA0,
       0xCDF441E7,
       none(0xA4094CA0, 0xCDF441E7),
       0,
       {},
       {"400 CON\tCProductConnector::OnDisconnect skipped. Product already disconnected."}},
      {"bases updated",
       0x91701630,
       0x1001,
       [](MessageLinkTest& t) {
         // The component name decides the outcome: NDS refreshes the application properties, while
         // the AVS row below sends the same message and must cause neither an agent call nor a
         // trace.
         velda::testbed::cBasesUpdatedRecord record;
         record.component = L"NDS";
         return t.DispatchRecord(0x91701630, 0x1001, &record);
       },
       0,
       {"ApplicationPropertiesChange"},
       {"400 CON\tBases updated"}},
      {"bases updated of another component",
       0x91701630,
       0x1001,
       [](MessageLinkTest& t) {
         velda::testbed::cBasesUpdatedRecord record;
         record.component = L"AVS";
         return t.DispatchRecord(0x91701630, 0x1001, &record);
       },
       0,
       {},
       {}},
      {"completion report without a Task Manager", 0x416465FC, 0, none(0x416465FC, 0), 0, {}, {}},
      {"unknown class", 0x12345678, 0x1005, bytes(0x12345678, 0x1005, 7, 4), 0, {}, {}},
  };
}

TEST_F(MessageLinkTest, EachMessageClassProducesItsEffectAndAnswer) {
  for (const ClassCase& c : ClassCases()) {
    SCOPED_TRACE(c.what);
    // The notifier and the trace both accumulate, so without clearing them a row would also see
    // the calls and lines of the rows before it.
    notifier_.Clear();
    control_->ClearTraceLines();
    EXPECT_EQ(c.answer, c.send(*this));
    EXPECT_EQ(c.agentCalls, Operations());
    EXPECT_EQ(c.traces, ConnectorLines());
  }
}

TEST_F(MessageLinkTest, HandlerTableListsTheTenClassesWithTheReceiver) {
  velda::IObject* receiver = link_->Receiver();
  // The table is asked for with a receiver, and the loop below expects that same pointer in each
  // of the entries.
  const velda::MsgHandlerEntry* entries = CProductConnector::ProductMessageHandlers(receiver);
  // The order matters, since entries are compared by index. Classes 0x91701630 and 0x416465FC are
  // handled by the dispatcher in the cases above but do not belong to this table.
  const uint32_t classes[] = {0xC5F5A72E, 0x2937151D, 0x7B783EBF, 0x9D055A72, 0xE7491CD3,
                              0xAC12C604, 0x1281F94D, 0x17E5E950, 0xF35C70CB, 0xA4094CA0};
  // This has to stop the test on a mismatch, because the loop below indexes ten entries and would
  // read past a shorter table.
  ASSERT_EQ(10u, CProductConnector::kProductMessageHandlerCount);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(receiver, entries[i].receiver) << i;
    EXPECT_EQ(classes[i], entries[i].msgClass) << i;
    // Flags is 1 for the firewall and connector classes, the two that answer 1 in the dispatcher
    // cases above, and 0 for the other eight.
    EXPECT_EQ(classes[i] == 0x9D055A72 || classes[i] == 0xF35C70CB ? 1u : 0u, entries[i].flags) << i;
    for (uint32_t word : entries[i].reserved) EXPECT_EQ(0u, word) << i;
  }
}

// The four payload bytes are the event's time in seconds. The value 1234 is far from kReceived,
// the default arrival time, so an event stamped with the arrival time would fail here.
TEST_F(MessageLinkTest, FullScanCompletedCarriesTheProductsTime) {
  uint32_t value = 1234;
  uint32_t size = 4;
  Dispatch(0x2937151D, 0x45AA72E6, &value, &size);
  const std::vector<NotifierCall> calls = notifier_.CallsOf("PublishEvent");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(L"ZQBL_EV_FSCAN_COMPLETED", calls[0].text);
  EXPECT_EQ(nullptr, calls[0].params.get());
  EXPECT_EQ(1234, calls[0].time.sec);
  EXPECT_EQ(0, calls[0].time.msec);
}

// Two state messages with different bits, the second 0x100 seconds later. After both, the reasons
// are 0x14, that is 0x10 and 0x04 together, while the request time stays that of the first message
// and the agent is told once. A repeated notification or a moved time breaks the expectations
// below.
TEST_F(MessageLinkTest, RebootReasonsAccumulateIntoOneNotification) {
  velda::testbed::cProductStateRecord first;
  first.first = 0x2;
  first.second = 0x1;
  velda::testbed::cProductStateRecord second;
  second.first = 0x4;
  second.second = 0x2;
  EXPECT_EQ(0, DispatchRecord(0x2937151D, 0xC1D5EFA5, &first, kReceived));
  EXPECT_EQ(0, DispatchRecord(0x2937151D, 0xC1D5EFA5, &second, ZQCONN::TimePair{0x70000100, 0}));

  EXPECT_EQ(0x14u, link_->RebootReasons());
  EXPECT_EQ(kReceived.sec, link_->RebootRequestTime().sec);
  EXPECT_EQ(kReceived.msec, link_->RebootRequestTime().msec);
  const std::vector<NotifierCall> calls = notifier_.CallsOf("ApplicationPropertiesChange");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(kReceived.sec, calls[0].time.sec);
  EXPECT_EQ(kReceived.msec, calls[0].time.msec);
}

// An arrival time of 0 lies before the system start, so such a message must not ask for a reboot
// that has already happened. It is still traced, but the reasons stay 0 and the request time keeps
// -1, its value while no request is recorded.
TEST_F(MessageLinkTest, StateMessageOlderThanSystemStartIsIgnored) {
  velda::testbed::cProductStateRecord record;
  record.first = 0x6;
  record.second = 0x3;
  EXPECT_EQ(0, DispatchRecord(0x2937151D, 0xC1D5EFA5, &record, ZQCONN::TimePair{0, 0}));
  EXPECT_EQ(0u, link_->RebootReasons());
  EXPECT_EQ(-1, link_->RebootRequestTime().sec);
  EXPECT_TRUE(notifier_.Calls().empty());
  EXPECT_EQ((std::vector<std::string>{"400 CON\tProduct state has changed"}), ConnectorLines());
}

TEST_F(MessageLinkTest, AgentErrorOfANotifierCallStaysInTheDispatcher) {
  // Slot 9 is the ApplicationPropertiesChange call. The recorder notes the call before it throws,
  // which is why the call is still counted below although the agent refused it.
  notifier_.ThrowFromSlot(9, 1182);
  velda::testbed::cBasesUpdatedRecord record;
  record.component = L"NDS";
  EXPECT_EQ(0, DispatchRecord(0x91701630, 0x1001, &record));
  EXPECT_EQ(1u, notifier_.CallsOf("ApplicationPropertiesChange").size());
}

// Goes through the receiver procedure as the product would, rather than calling the dispatcher
// directly. This proves that the receiver object leads back to the link and that answer and buffer
// come back unchanged.
TEST_F(MessageLinkTest, ReceiverProcedureDispatchesWithTheLink) {
  SetProfileValues(false, 8080);
  int32_t port = 0;
  uint32_t size = 4;
  EXPECT_EQ(1, control_->DeliverMessage(link_->Receiver(), 0xF35C70CB, 0x1007, &port, &size));
  EXPECT_EQ(8080, port);
}

// The first argument is the link, here null. The procedure must answer with an error before it
// touches the buffer, so the port keeps its 5.
TEST_F(MessageLinkTest, ReceiverWithoutTheLinkAnswersObjectNotFound) {
  int32_t port = 5;
  uint32_t size = 4;
  EXPECT_EQ(velda::kErrObjectNotFound,
            ProductMessageReceiver(nullptr, 0xF35C70CB, 0x1007, nullptr, nullptr, nullptr, &port, &size));
  EXPECT_EQ(5, port);
}

// --- connector messages ---

enum class Profile { kNone, kValues, kThrowing, kWrongTypes };

struct ConnectorCase {
  uint32_t msgId;
  // Size announced to the handler. The buffer behind it is always 8 bytes, so a wrong size here
  // never makes the test itself overrun.
  uint32_t size;
  Profile profile;
  velda::result_t answer;
  int32_t buffer;  // what the buffer holds afterwards (it starts at 0x5A5A5A5A)
};

// Messages 0x1005 (roaming) and 0x1007 (proxy port) need a size of exactly 4; otherwise the answer
// is 0 and the buffer stays as it was. With the right size the answer is 1 even when the profile
// is missing, throws or holds wrong types, and the buffer then gets the fallback: 0 for roaming,
// -1 for the port. With values set, they give 1 and 3128.
const ConnectorCase kConnectorCases[] = {
    {0x1002, 4, Profile::kValues, 0, 0x5A5A5A5A}, {0x1003, 4, Profile::kValues, 0, 0x5A5A5A5A},
    {0x1004, 4, Profile::kValues, 0, 0x5A5A5A5A}, {0x1008, 4, Profile::kValues, 0, 0x5A5A5A5A},
    {0x0FFF, 4, Profile::kValues, 0, 0x5A5A5A5A}, {0x1005, 4, Profile::kNone, 1, 0},
    {0x1005, 4, Profile::kValues, 1, 1},          {0x1005, 8, Profile::kValues, 0, 0x5A5A5A5A},
    {0x1005, 4, Profile::kThrowing, 1, 0},        {0x1005, 4, Profile::kWrongTypes, 1, 0},
    {0x1007, 4, Profile::kNone, 1, -1},           {0x1007, 4, Profile::kValues, 1, 3128},
    {0x1007, 2, Profile::kValues, 0, 0x5A5A5A5A}, {0x1007, 4, Profile::kThrowing, 1, -1},
    {0x1007, 4, Profile::kWrongTypes, 1, -1},
};

TEST_F(MessageLinkTest, ConnectorMessagesAnswerFromTheAgentsProfile) {
  for (const ConnectorCase& c : kConnectorCases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.msgId << " size " << c.size << " profile "
                                      << static_cast<int>(c.profile));
    // Rows share one notifier, so the profile and the armed error of the previous row are removed
    // first. An error of 0 disarms the slot.
    notifier_.ClearProfileInfo();
    notifier_.ThrowFromSlot(2, 0);
    if (c.profile == Profile::kValues) SetProfileValues(true, 3128);
    if (c.profile == Profile::kThrowing) {
      SetProfileValues(true, 3128);
      notifier_.ThrowFromSlot(2, 1182);
    }
    // The two value types are swapped: roaming is stored as an integer and the port as a boolean.
    // The names are found, so this row tests the type check and not the missing-value path.
    if (c.profile == Profile::kWrongTypes) {
      Ref<ZQPAR::Params> profile = NewParams();
      SdkPtrValue<ZQPAR::IntValue>(profile.get(), L"ZQCONN_PRFO_ROAMING", 1L);
      SdkPtrValue<ZQPAR::BoolValue>(profile.get(), L"ZQCONN_PRFO_ACTPRX_PORT", true);
      notifier_.SetProfileInfo(profile.get());
    }
    control_->ClearTraceLines();
    // The second word is a guard: the handlers may write four bytes, and anything beyond them
    // would change it.
    int32_t buffer[2] = {0x5A5A5A5A, 0x5A5A5A5A};
    uint32_t size = c.size;
    EXPECT_EQ(c.answer, Dispatch(0xF35C70CB, c.msgId, buffer, &size));
    EXPECT_EQ(c.buffer, buffer[0]);
    EXPECT_EQ(0x5A5A5A5A, buffer[1]);
    const std::vector<std::string> lines = ConnectorLines();
    if (c.profile == Profile::kThrowing && c.answer == 1) {
      ASSERT_EQ(1u, lines.size());
      // Compares the beginning of the line and leaves the error text after the colon open.
      EXPECT_EQ(0u, lines[0].find("300 CON\tCProductConnector::GetYvProfileInfoParam Exception occured in zqnodar "
                                  "call: "));
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
  notifier_.ThrowFromSlot(2, 0);
}

// Either pointer missing is enough to refuse. The first call lacks the buffer, the second the
// size, and the second must leave the value 9 alone.
TEST_F(MessageLinkTest, ConnectorMessageWithoutBufferIsAnsweredZero) {
  uint32_t size = 4;
  EXPECT_EQ(0, Dispatch(0xF35C70CB, 0x1005, nullptr, &size));
  int32_t value = 9;
  EXPECT_EQ(0, Dispatch(0xF35C70CB, 0x1007, &value, nullptr));
  EXPECT_EQ(9, value);
}

struct EventCase {
  const char* what;
  bool productEvent;
  long agentError;  // thrown by the agent's PublishEvent, 0 for none
  velda::result_t answer;
  // Number of PublishEvent calls recorded. It is 1 for the refused event too, since the call is
  // recorded before the agent's error is thrown.
  size_t published;
};

// A refused product event is not swallowed: the sender gets a failure code, unlike the
// bases-updated message above, where an agent error still leaves the answer 0. A record of another
// type is ignored with 0 and never reaches the agent.
const EventCase kEventCases[] = {
    {"a product event", true, 0, 1, 1},
    {"a product event the agent refuses", true, 1182, static_cast<velda::result_t>(0x8000004B), 1},
    {"a record of another type", false, 0, 0, 0},
};

TEST_F(MessageLinkTest, ProductEventsArePublishedOrRefused) {
  for (const EventCase& c : kEventCases) {
    SCOPED_TRACE(c.what);
    notifier_.Clear();
    notifier_.ThrowFromSlot(8, c.agentError);
    cProductEvent event;
    event.eventId = 805;
    event.severity = 1;
    // Event times count 100000000 units per second, with kEpoch as the agent's second zero.
    // Subtracting kEpoch and dividing gives back 1767225600, the value expected below.
    event.eventTime = kEpoch + 1767225600ull * 100000000ull;
    event.description = L"device plugged";
    cSerString other;
    // One branch needs the cast because the two record pointer types have no common type of their
    // own for the conditional.
    cSerializable* payload = c.productEvent ? static_cast<cSerializable*>(&event) : &other;
    EXPECT_EQ(c.answer, DispatchRecord(0xF35C70CB, 0x1006, payload));
    const std::vector<NotifierCall> calls = notifier_.CallsOf("PublishEvent");
    ASSERT_EQ(c.published, calls.size());
    if (!calls.empty()) {
      EXPECT_EQ(L"GNRL_EV_DEVCTRL_DEV_PLUGGED", calls[0].text);
      EXPECT_EQ(1767225600, calls[0].time.sec);
      ASSERT_NE(nullptr, calls[0].params.get());
    }
  }
  notifier_.ThrowFromSlot(8, 0);
}

// --- queue replay ---

std::string FullScanBytes(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

// Builds a queued message whose payload is raw bytes and not a record. Its queue time is second 5,
// which differs from the values the tests pass, so a published time shows that the bytes were
// used.
cConnectorRecord FullScanItem(uint32_t value) {
  cConnectorRecord item;
  item.messageClass = 0x2937151D;
  item.messageId = 0x45AA72E6;
  item.time = kEpoch + 5ull * 100000000ull;
  for (char byte : FullScanBytes(value)) {
    const unsigned char unit = static_cast<unsigned char>(byte);
    item.bytes.push_back(&unit);
  }
  return item;
}

// Since a full scan item's value comes out as the event's seconds, this list shows which queued
// items reached the agent and in what order.
std::vector<int32_t> PublishedTimes(RecordingNotifier& notifier) {
  std::vector<int32_t> times;
  for (const NotifierCall& call : notifier.CallsOf("PublishEvent")) times.push_back(call.time.sec);
  return times;
}

// The bad item sits between two good ones, so the test shows both that replay goes on after it and
// that it is removed from the queue with the rest instead of coming back on the next replay.
TEST_F(MessageLinkTest, ReplaySkipsAnUnreadableItemAndClearsTheQueue) {
  AttachTaskManager();
  ASSERT_TRUE(product_->AddQueueRecord(FullScanItem(101)));
  product_->AddQueueItem("unreadable", false);
  ASSERT_TRUE(product_->AddQueueRecord(FullScanItem(103)));

  link_->ReplayQueuedRecords();

  EXPECT_EQ((std::vector<int32_t>{101, 103}), PublishedTimes(notifier_));
  EXPECT_TRUE(product_->QueueItems().empty());
  EXPECT_EQ(0u, product_->OpenQueues());
}

TEST_F(MessageLinkTest, ReplayTracesAndSkipsAnItemWhoseHandlingThrows) {
  AttachTaskManager();
  ASSERT_TRUE(product_->AddQueueRecord(FullScanItem(101)));
  // A queued product event, this time with a record payload. Its handler needs Params for the
  // event, and that is where the failure armed below strikes.
  cConnectorRecord throwing;
  throwing.messageClass = 0xF35C70CB;
  throwing.messageId = 0x1006;
  cProductEvent event;
  event.eventId = 805;
  ASSERT_TRUE(throwing.payload.assign(&event));
  ASSERT_TRUE(product_->AddQueueRecord(throwing));
  ASSERT_TRUE(product_->AddQueueRecord(FullScanItem(103)));
  // The event's Params cannot be made: the agent SDK throws out of the handler.
  ZqmxstdControl()->FailNext(qvr::testbed::agent_sdk::Operation::CreateParams, ZQSTDERR_NO_MEMORY);

  // The armed failure hits the middle item: the full scan event before it is published without
  // Params and so does not use the failure up.
  link_->ReplayQueuedRecords();

  EXPECT_EQ((std::vector<int32_t>{101, 103}), PublishedTimes(notifier_));
  EXPECT_TRUE(product_->QueueItems().empty());
  EXPECT_EQ(0u, product_->OpenQueues());
  const std::vector<std::string> lines = ConnectorLines();
  // Searches among the lines instead of comparing them all, because the full scan items leave
  // traces of their own.
  EXPECT_NE(lines.end(),
            std::find(lines.begin(), lines.end(), "300 CON\tCProductConnector::ReplayQueuedRecords: agent error 1183"));
}

// The same failure as in the replay test, but delivered by the product. The exception must not
// cross into the caller: the receiver procedure turns it into an error code, and no event is
// published.
TEST_F(MessageLinkTest, ReceiverAnswersAFailureWhenTheHandlerThrows) {
  cProductEvent event;
  event.eventId = 805;
  ZqmxstdControl()->FailNext(qvr::testbed::agent_sdk::Operation::CreateParams, ZQSTDERR_NO_MEMORY);
  EXPECT_EQ(velda::kErrUnexpected,
            control_->DeliverMessage(link_->Receiver(), 0xF35C70CB, 0x1006, &event, RecordPayloadSizePointer()));
  EXPECT_TRUE(notifier_.CallsOf("PublishEvent").empty());
}

TEST_F(MessageLinkTest, ReplaySkipsAnItemThatIsNoRecord) {
  AttachTaskManager();
  // Unlike the unreadable item above, this one can be read, but its content is not a connector
  // record. It must be skipped and removed in the same way.
  product_->AddQueueItem("not a record at all");
  ASSERT_TRUE(product_->AddQueueRecord(FullScanItem(7)));
  link_->ReplayQueuedRecords();
  EXPECT_EQ((std::vector<int32_t>{7}), PublishedTimes(notifier_));
  EXPECT_TRUE(product_->QueueItems().empty());
}

// The bases-updated handler looks at the component inside a record, so the agent call below
// happens only if replay passes the payload on as a record and not as bytes.
TEST_F(MessageLinkTest, ReplayHandsARecordPayloadAsARecord) {
  AttachTaskManager();
  cConnectorRecord item;
  item.messageClass = 0x91701630;
  item.messageId = 0x1001;
  velda::testbed::cBasesUpdatedRecord bases;
  bases.component = L"NDS";
  ASSERT_TRUE(item.payload.assign(&bases));
  ASSERT_TRUE(product_->AddQueueRecord(item));

  link_->ReplayQueuedRecords();

  EXPECT_EQ((std::vector<std::string>{"ApplicationPropertiesChange"}), Operations());
  EXPECT_TRUE(product_->QueueItems().empty());
}

// Without a Task Manager proxy the replay must return before the tm.12 call. With one, it makes
// that call once, finds nothing, makes no queue.2 call and leaves no queue open.
TEST_F(MessageLinkTest, ReplayOfAnEmptyQueueOrWithoutTaskManagerDoesNothing) {
  link_->ReplayQueuedRecords();
  EXPECT_EQ(0u, control_->CallCount("tm.12"));
  AttachTaskManager();
  link_->ReplayQueuedRecords();
  EXPECT_EQ(1u, control_->CallCount("tm.12"));
  EXPECT_EQ(0u, control_->CallCount("queue.2"));
  EXPECT_EQ(0u, product_->OpenQueues());
}

// --- text requests ---

TEST_F(MessageLinkTest, TextRequestsWithoutTaskManagerAreEmptyAndSendNothing) {
  // Drops what the link sent while starting, so that the final check covers the three requests
  // below and nothing else.
  product_->ClearMessages();
  EXPECT_TRUE(link_->GetAppItemThreatInfoText(1, 2).empty());
  EXPECT_TRUE(link_->GetQBObjectThreatInfoText(1, 2).empty());
  EXPECT_TRUE(link_->GetPackageInfoText().empty());
  EXPECT_TRUE(product_->Messages().empty());
}

TEST_F(MessageLinkTest, TextRequestsCarryTheIdAndReturnTheProductsText) {
  AttachTaskManager();
  product_->ClearMessages();
  // The simulated product picks its answer by message id and by the two ids as eight hex digits
  // each: 0x11 and 0x22 become 00000011:00000022.
  product_->SetTextAnswer(0x86382722, L"00000011:00000022", L"app item text");
  product_->SetTextAnswer(0xC4F68FC1, L"00000033:00000044", L"backup object text");
  product_->SetTextAnswer(0x3DD90B64, L"", L"package text");

  EXPECT_EQ(std::wstring(L"app item text"), link_->GetAppItemThreatInfoText(0x11, 0x22).c_str());
  EXPECT_EQ(std::wstring(L"backup object text"), link_->GetQBObjectThreatInfoText(0x33, 0x44).c_str());
  EXPECT_EQ(std::wstring(L"package text"), link_->GetPackageInfoText().c_str());
  // No answer is registered for 0x99, so the text is empty. The request is still sent, which makes
  // it the fourth message counted below.
  EXPECT_TRUE(link_->GetAppItemThreatInfoText(0x99, 0x22).empty());

  const std::vector<velda::testbed::ProductMessage> messages = product_->Messages();
  ASSERT_EQ(4u, messages.size());
  EXPECT_EQ(0x0EA2C820u, messages[0].msgClass);
  EXPECT_EQ(0x86382722u, messages[0].msgId);
  EXPECT_EQ(cResolveThreatInfoToTextFile::eSerId, messages[0].serid);
  EXPECT_EQ((std::vector<int32_t>{0x11, 0x22}), messages[0].words);
  EXPECT_EQ(0xC4F68FC1u, messages[1].msgId);
  EXPECT_EQ(0x3DD90B64u, messages[2].msgId);
  EXPECT_EQ(cSerString::eSerId, messages[2].serid);
  EXPECT_EQ(nullptr, messages[0].context);
}

}  // namespace qvr::test

namespace qvr::test {

TEST_F(MessageLinkTest, CompletionReportReadsTheTreeAndReportsOnlyKnownPercents) {
  AttachTaskManager();
  // Measured after attaching and compared as a difference, so earlier tm.2 calls do not disturb
  // the count.
  const size_t before = control_->CallCount("tm.2");
  EXPECT_EQ(0, Dispatch(0x416465FC, 0, nullptr, nullptr));
  EXPECT_EQ(before + 1, control_->CallCount("tm.2"));
  // No task reports a percent yet.
  EXPECT_TRUE(notifier_.Calls().empty());
}

TEST_F(MessageLinkTest, ApsObjectsManagerIsHandedOutWithAReference) {
  ApsObjectsManager* manager = link_->GetApsObjectsManager();
  ASSERT_NE(nullptr, manager);
  // Reads the reference count by adding a reference and giving it straight back. If the first
  // getter call leaves n references, this is n + 1. The second getter call makes it n + 1 for
  // good, so the AddRef below must return n + 2.
  const long once = manager->AddRef();
  manager->Release();
  ApsObjectsManager* again = link_->GetApsObjectsManager();
  EXPECT_EQ(manager, again);
  EXPECT_EQ(once + 1, again->AddRef());
  // Three releases balance the two getter calls and the AddRef in the check above. One fewer would
  // leak the manager; one more would take a reference the test does not own.
  again->Release();
  again->Release();
  manager->Release();
}

}  // namespace qvr::test

namespace qvr::test {

// Messages keep arriving on a thread of their own while integration stops
// and starts again: the handlers neither crash nor block the stop, and the
// link leaves nothing behind.
TEST_F(MessageLinkTest, MessagesDeliveredWhileIntegrationStops) {
  // SetUp has already started the link. It is stopped first so that the baseline is that of a
  // stopped link, the state each round ends in.
  link_->DeinitProductConnector();
  const LinkFootprint before = Footprint();
  for (int round = 0; round < 100; ++round) {
    // Starts without waiting for the task's first pass, unlike StartLink, so the stop may also
    // meet a link that is still starting. A failure leaves the test before the thread exists, so
    // no running thread is abandoned.
    ASSERT_EQ(0, link_->InitProductConnector(&notifier_));
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      // Records without texts: a text lives on the framework heap, which the
      // stop takes down before the records here go.
      cProfileBase settings;
      settings.flags = 1;
      settings.notATask = 1;
      cProfileBase task;
      task.flags = 1;
      task.state = 0x4000F0;
      task.lastError = 0x80000005;
      velda::testbed::cProductStateRecord state;
      state.first = 0x2;
      state.second = 0x1;
      while (!stop.load()) {
        int32_t port = 0;
        uint32_t size = 4;
        Dispatch(0xF35C70CB, 0x1007, &port, &size);
        DispatchRecord(0xC5F5A72E, 0x1004, &settings);
        DispatchRecord(0xC5F5A72E, 0x1009, &task);
        DispatchRecord(0x2937151D, 0xC1D5EFA5, &state);
      }
    });
    // The sender is still running here on purpose: messages arrive before, during and after the
    // stop. The flag is set only afterwards, and the join must come before the round ends because
    // the thread uses the flag by reference.
    link_->DeinitProductConnector();
    stop = true;
    sender.join();
  }
  EXPECT_EQ(before, Footprint());
  // Guards against an empty success, in which no agent call was ever made and the footprint check
  // proved nothing.
  EXPECT_FALSE(notifier_.Calls().empty());
}

}  // namespace qvr::test

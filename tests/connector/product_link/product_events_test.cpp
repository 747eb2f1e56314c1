// Product events as the product sends them to a started link: connector
// message 0x1006 with the event as a record payload, delivered to the link's
// receiver on a framework thread. Every row of the known-event table, one
// family after the other (detections, web, attacks, devices, encryption,
// application launches, user requests), reaches the agent with its
// attributes and answers 1, or is refused with 0x8000004B; an agent that
// throws is a refusal too, and nothing leaves the receiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/records/record_cast.h"
#include "sdk/agent/zqerr.h"
#include "tests/connector/events/known_event_cases.h"
#include "tests/connector/product_link/message_link_fixture.h"
#include "tests/support/trace_texts.h"

namespace qvr::test {
namespace {

using namespace known_events;
using qvr::testbed::agent::NotifierCall;

constexpr velda::result_t kRefused = velda::Code(0x8000004Bu);

class ProductEvents : public MessageLinkTest {
 public:
  void SetUp() override {
    MessageLinkTest::SetUp();
    velda::testbed::AppStartEntry entry;
    entry.id = kAppId;
    entry.fileName = L"tool.exe";
    entry.firstStartTime = kFirstStart;
    entry.value336 = 99;
    entry.value344 = 0x500000007ull;
    control_->AppStartLog()->SetStartRecord(entry);
  }

  // An event with the table's base values; the row fills its id and detail.
  velda::result_t Send(const EventCase& c) {
    cProductEvent event;
    event.eventTime = kEventTime;
    event.severity = 2;
    event.description = L"Event text";
    event.requestText = L"Please allow tool.exe";
    event.eventTypeDisplayName = L"Shown type";
    event.taskDisplayName = L"Shown task";
    event.eventId = c.id;
    c.fill(event);
    return control_->DeliverMessage(link_->Receiver(), 0xF35C70CBu, 0x1006, &event, RecordPayloadSizePointer());
  }
};

TEST_F(ProductEvents, EachKnownEventReachesTheAgentWithItsAttributesOrIsRefused) {
  for (const EventCase& c : EventCases()) {
    SCOPED_TRACE(c.label);
    notifier_.Clear();
    control_->ClearTraceLines();

    EXPECT_EQ(c.sent ? 1 : kRefused, Send(c));

    const std::vector<NotifierCall> calls = notifier_.CallsOf("PublishEvent");
    if (!c.sent) {
      EXPECT_TRUE(calls.empty());
      const std::vector<std::string> traces = TraceTexts(control_);
      EXPECT_NE(traces.end(), std::find(traces.begin(), traces.end(), RefusalTrace(c))) << RefusalTrace(c);
      continue;
    }
    ExpectPublishedAsTheRowSays(c, calls);
  }
}

TEST_F(ProductEvents, AnAgentThatThrowsMakesEveryFamilyARefusal) {
  notifier_.ThrowFromSlot(8, ZQSTDERR_OPERATION_FAILED);
  std::vector<std::wstring> refused;
  for (const EventCase& c : EventCases()) {
    if (!c.sent) continue;
    SCOPED_TRACE(c.label);
    EXPECT_EQ(kRefused, Send(c));
    refused.push_back(c.type);
  }
  notifier_.ThrowFromSlot(8, 0);
  // Each was offered to the agent once, with its attributes.
  std::vector<std::wstring> offered;
  for (const NotifierCall& call : notifier_.CallsOf("PublishEvent")) offered.push_back(call.text);
  EXPECT_EQ(refused, offered);
}

}  // namespace
}  // namespace qvr::test

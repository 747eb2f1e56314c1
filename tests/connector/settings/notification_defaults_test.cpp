// The agent's notification defaults: the answer per severity built from the
// product's built-in table, the event filter, the severity names, and the
// agent object that answers, with and without a framework root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connector/entry/app_notification_defaults.h"
#include "connector/entry/app_synchronizer.h"
#include "connector/events/event_publishing.h"
#include "connector/settings/notification_dumper.h"
#include "testbed/agent_sdk/control.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

using qvr::testbed::agent_sdk::Operation;

// Events are kept as numeric ids and turned into event type names when compared, so the lists
// below can be read against the built-in table.
struct SeverityCase {
  const wchar_t* name;
  std::vector<int> events;
};

// What the built-in table gives, per severity, in the answer's order.
const SeverityCase kExpected[] = {
    {L"CRT",
     {203,  206,  207,  209,  229,  231,  302,  304,  312,  313, 331, 1201, 1211, 452, 453,  602,  651,  702,  752, 802,
      1011, 1012, 1014, 1015, 1017, 1018, 1019, 1021, 1023, 101, 904, 951,  953,  931, 1305, 1311, 1340, 1312, 1401}},
    {L"ERR", {205, 212, 707}},
    {L"WRN", {204, 208, 210, 211, 214, 215, 216, 219, 222, 224, 225, 226,  232,  233,
              230, 305, 310, 311, 323, 324, 303, 455, 708, 851, 852, 1016, 1306, 1403}},
    {L"INF", {213, 227, 228, 306, 307, 308, 309, 703, 1402}},
};

// The event types of one severity's array, each element checked to hold
// exactly its two values with 30 days.
std::vector<std::wstring> EventTypes(ZQPAR::Params* answer, const wchar_t* severity) {
  std::vector<std::wstring> types;
  Ref<ZQPAR::Value> value;
  // A missing severity is reported with ADD_FAILURE and an empty list, because the ASSERT macros
  // cannot be used in a function that returns a value.
  if (!answer->GetValueNoThrow(severity, value.out())) {
    ADD_FAILURE() << "no array";
    return types;
  }
  EXPECT_EQ(ZQPAR::ARRAY_T, value->GetType());
  auto* array = As<ZQPAR::ArrayValue>(value.get());
  for (unsigned long i = 0; i < array->GetSize(); ++i) {
    // A new Ref in each round releases the previous element before the next one is fetched.
    Ref<ZQPAR::Value> item;
    array->GetAt(i, item.out());
    EXPECT_EQ(ZQPAR::PARAMS_T, item->GetType());
    ZQPAR::Params* element = As<ZQPAR::ParamsValue>(item.get())->GetValue();
    EXPECT_EQ((std::vector<std::wstring>{L"ZQEVP_ND_EVETN_TYPE", L"ZQEVP_ND_DAYS_TO_STORE_EVENT"}),
              ValueNames(element));
    Ref<ZQPAR::Value> type, days;
    EXPECT_TRUE(element->GetValueNoThrow(L"ZQEVP_ND_EVETN_TYPE", type.out()));
    EXPECT_TRUE(element->GetValueNoThrow(L"ZQEVP_ND_DAYS_TO_STORE_EVENT", days.out()));
    EXPECT_EQ(ZQPAR::STRING_T, type->GetType());
    EXPECT_EQ(ZQPAR::INT_T, days->GetType());
    EXPECT_EQ(30, As<ZQPAR::IntValue>(days.get())->GetValue());
    types.push_back(As<ZQPAR::StringValue>(type.get())->GetValue());
  }
  return types;
}

// Checks names and order of the severities first, then the events of each one in order, so a
// reordered answer fails just like an incomplete one.
void ExpectTheBuiltInDefaults(ZQPAR::Params* answer) {
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ((std::vector<std::wstring>{L"CRT", L"ERR", L"WRN", L"INF"}), ValueNames(answer));
  for (const SeverityCase& c : kExpected) {
    // Narrows the three letters of the severity name one by one, which works because they are
    // plain ASCII, and names the severity in any failure below.
    SCOPED_TRACE(std::string(c.name, c.name + 3));
    std::vector<std::wstring> expected;
    for (int id : c.events) expected.push_back(EventIdToEventType(id));
    EXPECT_EQ(expected, EventTypes(answer, c.name));
  }
}

class NotificationDefaultsTest : public ::testing::Test {
 protected:
  BoundFramework framework_;
};

TEST_F(NotificationDefaultsTest, TheAnswerHoldsTheBuiltInDefaultsPerSeverity) {
  NotificationDumper dumper;
  // Collecting comes first: filling the answer turns the collected entries into parameters.
  dumper.CollectDefaults();
  Ref<ZQPAR::Params> answer;
  dumper.FillNotificationDefaults(answer.out());
  ExpectTheBuiltInDefaults(answer.get());
}

TEST_F(NotificationDefaultsTest, CollectingKeepsEachIdOncePerSeverityAndLeavesOutUnpublishedOnes) {
  NotificationDumper dumper;
  dumper.CollectDefaults();
  dumper.CollectDefaults();  // rebuilt, not appended
  ASSERT_EQ(4u, dumper.Entries().size());
  const uint32_t severities[] = {1, 2, 3, 4};
  for (size_t i = 0; i < 4; ++i) {
    const auto& entry = dumper.Entries()[i];
    EXPECT_EQ(severities[i], entry.severity);
    // Collects the ids seen so far under this severity; an id already present fails the count
    // below. The list starts anew for each severity, so the same id under two severities would be
    // allowed.
    std::vector<uint32_t> ids;
    for (const auto& event : entry.events) {
      EXPECT_TRUE(IsPublishableEvent(static_cast<int>(event.eventId))) << event.eventId;
      EXPECT_NE(701u, event.eventId);
      EXPECT_EQ(std::count(ids.begin(), ids.end(), event.eventId), 0) << event.eventId;
      ids.push_back(event.eventId);
    }
  }
  // 302 stands under severity 1 for five components; the first one's copy is kept.
  const auto& critical = dumper.Entries()[0].events;
  // The component and flags show which of several rows was kept: component 1 with flags 3, the
  // first row for event 302.
  const auto first = std::find_if(critical.begin(), critical.end(), [](const auto& e) { return e.eventId == 302; });
  ASSERT_NE(critical.end(), first);
  EXPECT_EQ(1u, first->componentId);
  EXPECT_EQ(3u, first->flags);
  // The fixed events close their severities; severity 2 gets none.
  EXPECT_EQ(1401u, critical.back().eventId);
  // The fixed events are added after the table's rows and carry component 37 here, with flags 0.
  EXPECT_EQ(37u, critical.back().componentId);
  EXPECT_EQ(0u, critical.back().flags);
  EXPECT_EQ(707u, dumper.Entries()[1].events.back().eventId);
  EXPECT_EQ(1403u, dumper.Entries()[2].events.back().eventId);
  EXPECT_EQ(1402u, dumper.Entries()[3].events.back().eventId);
}

// The filter drops listed ids and keeps everything else, so many cases sit right beside a listed
// id: 216 and 219 are kept, 217 and 218 are not. Zero is dropped, but a negative id such as -5 is
// kept.
struct FilterCase {
  int32_t id;
  bool kept;
};

const FilterCase kFilter[] = {
    {0, false},    {1, true},     {-5, true},   {216, true},   {217, false}, {218, false},  {219, true},   {220, false},
    {221, false},  {222, true},   {223, false}, {301, false},  {313, true},  {314, false},  {315, false},  {316, true},
    {317, false},  {322, false},  {323, true},  {327, false},  {330, false}, {331, true},   {332, false},  {401, false},
    {403, false},  {457, false},  {459, false}, {601, false},  {701, false}, {702, true},   {704, false},  {753, false},
    {754, false},  {801, false},  {802, true},  {803, false},  {805, false}, {807, false},  {901, false},  {902, false},
    {903, true},   {912, false},  {940, false}, {1020, false}, {1021, true}, {1022, false}, {1310, false}, {1329, true},
    {1330, false}, {1339, false}, {1340, true},
};

TEST(NotificationDefaultsFilter, KeepsEveryEventButTheListedOnes) {
  for (const FilterCase& c : kFilter) EXPECT_EQ(c.kept, IsDefaultNotificationEvent(c.id)) << c.id;
}

TEST(NotificationDefaultsFilter, NamesTheFourSeverities) {
  EXPECT_STREQ(L"CRT", SeverityIdToName(1));
  EXPECT_STREQ(L"ERR", SeverityIdToName(2));
  EXPECT_STREQ(L"WRN", SeverityIdToName(3));
  EXPECT_STREQ(L"INF", SeverityIdToName(4));
  // Takes the neighbours of the range 1 to 4 and the largest value. Callers must expect null for
  // an unknown severity.
  for (uint32_t other : {0u, 5u, 0xFFFFFFFFu}) EXPECT_EQ(nullptr, SeverityIdToName(other)) << other;
}

// The hub holds the object by value and alone destroys it; a test asks a
// hub for it, as the agent does.
struct HeldDefaults {
  // The hub already exists here, because its member initializer runs before this body. If the
  // query fails, out stays null and the destructor skips that release.
  HeldDefaults() {
    void* out = nullptr;
    hub->QueryInterface("ZQCONN::AppNotificationDefaults", &out);
    defaults = static_cast<ZQCONN::AppNotificationDefaults*>(out);
  }
  ~HeldDefaults() {
    // The interface is released before the hub, since the hub contains the object; in the other
    // order this call could reach a destroyed object.
    if (defaults != nullptr) defaults->Release();
    hub->Release();
  }
  // A copy would release the same two references a second time.
  HeldDefaults(const HeldDefaults&) = delete;
  HeldDefaults& operator=(const HeldDefaults&) = delete;
  ZQCONN::AppNotificationDefaults* Agent() { return defaults; }

  CAppSynchronizerImpl* hub = new CAppSynchronizerImpl();
  ZQCONN::AppNotificationDefaults* defaults = nullptr;
};

TEST_F(NotificationDefaultsTest, TheAgentObjectAnswersTheSameWithAndWithoutAFrameworkRoot) {
  HeldDefaults held;
  Ref<ZQPAR::Params> bound;
  held.Agent()->GetNotificationDefaults(bound.out());
  ExpectTheBuiltInDefaults(bound.get());
  Ref<ZQPAR::Params> unbound;
  {
    // Unbinds the root for this block while the hub and its object stay the same, so the defaults
    // must come from the product's own table and not from the framework.
    BoundFramework none(nullptr);
    held.Agent()->GetNotificationDefaults(unbound.out());
  }
  ExpectTheBuiltInDefaults(unbound.get());
}

TEST_F(NotificationDefaultsTest, TheAgentObjectTracesItsEntryAndLeave) {
  // Cleared before the hub is created. As the whole list of lines is compared, creating the hub
  // and querying the interface must not trace anything either.
  framework_.control().ClearTraceLines();
  HeldDefaults held;
  Ref<ZQPAR::Params> answer;
  held.Agent()->GetNotificationDefaults(answer.out());
  std::vector<std::string> lines;
  for (const auto& line : framework_.control().TraceLines()) {
    lines.push_back(std::to_string(line.level) + " " + line.text);
  }
  EXPECT_EQ((std::vector<std::string>{"400 CON\t[CAppNotificationDefaultsImpl::GetNotificationDefaults] Enter.",
                                      "400 CON\t[CAppNotificationDefaultsImpl::GetNotificationDefaults] Leave."}),
            lines);
}

TEST_F(NotificationDefaultsTest, AnAgentSdkFailureRaisesNothingAndLeavesTheOutValue) {
  const Operation failing[] = {Operation::CreateParams, Operation::CreateValue, Operation::ParamsAddValue,
                               Operation::ArraySetAt};
  // Every round uses a new hub and lets one kind of agent call fail, from creating a container to
  // placing an element in an array.
  for (Operation op : failing) {
    SCOPED_TRACE(static_cast<int>(op));
    HeldDefaults held;
    ZqmxstdControl()->FailNext(op, ZQSTDERR_NO_MEMORY, 3);
    ZQPAR::Params* out = nullptr;
    // The failure stays inside the call: no exception comes out, and the out pointer remains null
    // instead of receiving a half-built answer.
    EXPECT_FALSE(Catch([&] { held.Agent()->GetNotificationDefaults(&out); }).thrown);
    EXPECT_EQ(nullptr, out);
    // Removes the fault before the next round, so each operation is tested alone.
    ZqmxstdControl()->Reset();
  }
}

TEST_F(NotificationDefaultsTest, ANullOutPointerIsAnsweredWithNothing) {
  HeldDefaults held;
  EXPECT_FALSE(Catch([&] { held.Agent()->GetNotificationDefaults(nullptr); }).thrown);
}

TEST_F(NotificationDefaultsTest, TheObjectAnswersForItsInterfaceAndCountsOnlyOnRelease) {
  HeldDefaults held;
  CAppNotificationDefaultsImpl& object = held.hub->NotificationDefaults();
  void* out = nullptr;
  // Its own 1 and the hub's handing out, then this query.
  ASSERT_TRUE(object.QueryInterface("ZQCONN::AppNotificationDefaults", &out));
  // Compares with the address of the interface part, because converting the object itself to void*
  // may give another address when a class has several bases.
  EXPECT_EQ(static_cast<void*>(static_cast<ZQCONN::AppNotificationDefaults*>(&object)), out);
  // The count was 3: the object's own, the hub's handing out and the query above. It falls to 2, 1
  // and 0 and then stays at 0, without the object destroying itself. This matters because
  // HeldDefaults releases once more at the end.
  EXPECT_EQ(2, object.Release());
  EXPECT_EQ(1, object.Release());
  EXPECT_EQ(0, object.Release());
  EXPECT_EQ(0, object.Release());
  // An unknown interface name must also clear the out pointer, which still holds the address from
  // the first query.
  EXPECT_FALSE(object.QueryInterface("ZQCONN::AppSynchronizer", &out));
  EXPECT_EQ(nullptr, out);
}

}  // namespace
}  // namespace qvr::test

// The anti-malware receiver: storage-state changes grouped per list and
// event type, published as multi-item list changes in a fixed order.
#include <gtest/gtest.h>

#include "connector/events/list_change_events.h"
#include "tests/connector/network_lists/receivers_fixture.h"

namespace {

using antimalware::ThreatStorageStateChange;
using qvr::test::Published;

using ThreatReceiverTest = qvr::test::ReceiverTest<antimalware::ThreatEventsReciever>;

// The default flags, true and false, let a change through the receiver's filter. In the table
// below only flag1 false together with flag2 true drops a change, so the other tests can leave
// both out.
ThreatStorageStateChange Change(uint64_t id, int32_t from, int32_t to, bool flag1 = true, bool flag2 = false) {
  ThreatStorageStateChange change;
  change.threatId = id;
  change.previousState = from;
  change.newState = to;
  change.flag1 = flag1;
  change.flag2 = flag2;
  return change;
}

// Copies element by element into the container that OnThreatsStateChanged takes, so a test can
// write its changes inline.
ruk::vector_t<ThreatStorageStateChange> Batch(std::initializer_list<ThreatStorageStateChange> changes) {
  ruk::vector_t<ThreatStorageStateChange> batch;
  for (const auto& c : changes) batch.push_back(c);
  return batch;
}

TEST(StorageStateToListName, MapsEachStateToItsList) {
  // States 0 and 1 map to TIF, 3 and 4 to Backup, and 5, 7 and 12 to Quarantine. The other rows
  // probe the gaps between them and both far ends, where the answer is an empty name, meaning no
  // list.
  const std::pair<int32_t, const wchar_t*> kStates[] = {
      {0, L"TIF"},         {1, L"TIF"}, {2, L""},           {3, L"Backup"},    {4, L"Backup"},
      {5, L"Quarantine"},  {6, L""},    {7, L"Quarantine"}, {8, L""},          {11, L""},
      {12, L"Quarantine"}, {13, L""},   {-1, L""},          {0x7FFFFFFF, L""},
  };
  for (const auto& s : kStates) EXPECT_EQ(s.second, StorageStateToListName(s.first)) << s.first;
}

// One row of the table: the changes fed in and the exact events expected, in order. The name
// becomes part of the gtest test name, so it must be unique and hold only letters, digits and
// underscores.
struct BatchCase {
  const char* name;
  std::vector<ThreatStorageStateChange> changes;
  std::vector<Published> events;
};

// Id 1 as it appears in an event: sixteen lower-case hex digits, zero-padded. It must stay above
// kBatches, which concatenates it during the same file's dynamic initialization.
const std::wstring kOne = L"0000000000000001";

// The lists of the two states decide the events. Moving from 4 to 5 leaves Backup and enters
// Quarantine, so it gives a deletion and then an addition; the same list on both sides gives one
// modification, and a side without a list gives nothing. Groups come out as Backup, Quarantine,
// TIF, each as added, deleted, modified, hence at most 3 x 3 = 9 events. Within a group ids keep
// arrival order and duplicates stay: 3, 0x1f, 3.
const BatchCase kBatches[] = {
    {"Empty", {}, {}},
    {"TifToTifIsModified",
     {Change(1, 1, 0)},
     {{L"NLST: ItemModified", L"ListName=s:TIF; ListItemsIds=[s:" + kOne + L"]"}}},
    {"BackupToQuarantineIsDeletedThenAdded",
     {Change(1, 4, 5)},
     {{L"NLST: ItemDeleted", L"ListName=s:Backup; ListItemsIds=[s:" + kOne + L"]"},
      {L"NLST: ItemAdded", L"ListName=s:Quarantine; ListItemsIds=[s:" + kOne + L"]"}}},
    {"NoListToNoListIsNothing", {Change(1, 2, 6)}, {}},
    {"NoListToQuarantineIsAdded",
     {Change(1, 6, 12)},
     {{L"NLST: ItemAdded", L"ListName=s:Quarantine; ListItemsIds=[s:" + kOne + L"]"}}},
    {"BackupToNoListIsDeleted",
     {Change(1, 3, 2)},
     {{L"NLST: ItemDeleted", L"ListName=s:Backup; ListItemsIds=[s:" + kOne + L"]"}}},
    {"Flag1FalseFlag2TrueIsSkipped", {Change(1, 1, 0, false, true)}, {}},
    {"BothFlagsTrueIsProcessed",
     {Change(1, 1, 0, true, true)},
     {{L"NLST: ItemModified", L"ListName=s:TIF; ListItemsIds=[s:" + kOne + L"]"}}},
    {"BothFlagsFalseIsProcessed",
     {Change(1, 1, 0, false, false)},
     {{L"NLST: ItemModified", L"ListName=s:TIF; ListItemsIds=[s:" + kOne + L"]"}}},
    {"GroupsInListThenTypeOrderWithIdsInArrivalOrder",
     {Change(3, 0, 1), Change(0x1f, 1, 1), Change(3, 1, 0), Change(9, 2, 4)},
     {{L"NLST: ItemAdded", L"ListName=s:Backup; ListItemsIds=[s:0000000000000009]"},
      {L"NLST: ItemModified",
       L"ListName=s:TIF; ListItemsIds=[s:0000000000000003, s:000000000000001f, s:0000000000000003]"}}},
    {"AtMostNineEventsInFixedOrder",
     {Change(1, 1, 1), Change(2, 1, 3), Change(3, 3, 3), Change(4, 3, 5), Change(5, 5, 5), Change(6, 5, 0)},
     {{L"NLST: ItemAdded", L"ListName=s:Backup; ListItemsIds=[s:0000000000000002]"},
      {L"NLST: ItemDeleted", L"ListName=s:Backup; ListItemsIds=[s:0000000000000004]"},
      {L"NLST: ItemModified", L"ListName=s:Backup; ListItemsIds=[s:0000000000000003]"},
      {L"NLST: ItemAdded", L"ListName=s:Quarantine; ListItemsIds=[s:0000000000000004]"},
      {L"NLST: ItemDeleted", L"ListName=s:Quarantine; ListItemsIds=[s:0000000000000006]"},
      {L"NLST: ItemModified", L"ListName=s:Quarantine; ListItemsIds=[s:0000000000000005]"},
      {L"NLST: ItemAdded", L"ListName=s:TIF; ListItemsIds=[s:0000000000000006]"},
      {L"NLST: ItemDeleted", L"ListName=s:TIF; ListItemsIds=[s:0000000000000002]"},
      {L"NLST: ItemModified", L"ListName=s:TIF; ListItemsIds=[s:0000000000000001]"}}},
};

// Adds the table row to the receiver fixture. Each row runs on a new fixture, so Events() holds
// only what that row published.
class ThreatBatches : public ThreatReceiverTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(ThreatBatches, PublishOneEventPerGroupInOrder) {
  ruk::vector_t<ThreatStorageStateChange> batch;
  for (const auto& c : GetParam().changes) batch.push_back(c);
  EXPECT_EQ(0, receiver_->OnThreatsStateChanged(batch));
  // Comparing whole vectors checks the number of events, their order and their text at once, so an
  // extra or swapped event fails too.
  EXPECT_EQ(GetParam().events, Events());
}

INSTANTIATE_TEST_SUITE_P(Batches, ThreatBatches, ::testing::ValuesIn(kBatches),
                         [](const ::testing::TestParamInfo<BatchCase>& info) { return info.param.name; });

// Replaces the notifier that SetUp installed with null. The change from 4 to 5 would otherwise
// publish two events, so the empty result comes from the missing notifier.
TEST_F(ThreatReceiverTest, WithoutANotifierNothingIsPublishedAndTheAnswerIsZero) {
  receiver_->SetNotifier(nullptr);
  EXPECT_EQ(0, receiver_->OnThreatsStateChanged(Batch({Change(1, 4, 5)})));
  EXPECT_TRUE(Events().empty());
}

TEST_F(ThreatReceiverTest, AGroupTheAgentRefusesCostsTheOthersNothing) {
  // Makes the notifier throw error 1182 when an event is published. The call is still recorded,
  // which is why Events() can count refused events.
  notifier_.ThrowFromSlot(8, 1182);
  EXPECT_EQ(0, receiver_->OnThreatsStateChanged(Batch({Change(1, 4, 5)})));
  // Both groups were offered; each refusal was reported and traced.
  EXPECT_EQ(2u, Events().size());
  const std::vector<std::string> traces = TraceTexts();
  size_t refused = 0;
  // Only the start of each trace is matched, because the text after the colon describes the error
  // and is not under test here.
  for (const std::string& t : traces)
    if (t.find("300 CON\tantimalware::ThreatEventsReciever: the agent refused a list change: ") == 0) ++refused;
  EXPECT_EQ(2u, refused);
}

// Each of the first three calls lacks exactly one argument: the ids, the list name or the event
// type. The last call has all three and publishes id 31 as 000000000000001f, which shows that the
// silence came from the missing argument.
TEST_F(ThreatReceiverTest, AMultiItemEventNeedsIdsAListAndAType) {
  receiver_->PublishListItemsEvent({}, L"TIF", L"NLST: ItemModified");
  receiver_->PublishListItemsEvent({1}, L"", L"NLST: ItemModified");
  receiver_->PublishListItemsEvent({1}, L"TIF", L"");
  EXPECT_TRUE(Events().empty());
  receiver_->PublishListItemsEvent({31}, L"TIF", L"NLST: ItemModified");
  EXPECT_EQ((std::vector<Published>{{L"NLST: ItemModified", L"ListName=s:TIF; ListItemsIds=[s:000000000000001f]"}}),
            Events());
}

// Unlike OnThreatsStateChanged, which absorbs a refusal and still returns 0, a direct call lets
// the error out with its code intact. The batch path depends on this to notice a refused group and
// go on to the next.
TEST_F(ThreatReceiverTest, AMultiItemEventPassesTheAgentsErrorToItsCaller) {
  notifier_.ThrowFromSlot(8, 1182);
  const qvr::test::CaughtError caught =
      qvr::test::Catch([&] { receiver_->PublishListItemsEvent({1}, L"TIF", L"NLST: ItemModified"); });
  EXPECT_TRUE(caught.thrown);
  EXPECT_EQ(1182, caught.code);
}

}  // namespace

// ApsObjectsManager against the simulated GNX store: ids, listing, item
// Params, body chunks, refused actions and the store's events.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "sdk/product/remote_services.h"
#include "tests/connector/network_lists/aps_fixture.h"

namespace {

using qvr::test::ApsItemId;
using qvr::test::ApsTest;
using qvr::test::FileTimeOfUnix;
using qvr::test::Published;

// Text form of the bytes 00 to 0f, the same id that ApsItemId() gives for byte 0 = 0. An object
// stored with PutObject(0, ...) is therefore the one this text addresses in the tests below.
constexpr wchar_t kIdText[] = L"APS000102030405060708090a0b0c0d0e0f";

TEST(ApsIds, TheBytesBecomeAPSAndThirtyTwoLowerCaseDigitsAndBack) {
  gnx::ApsObjectId id;
  for (uint8_t i = 0; i < 16; ++i) id.bytes[i] = i;
  EXPECT_EQ(kIdText, ApsObjectsManager::ApsIdToText(id));
  // Both spellings must read back to the same 16 bytes, although ApsIdToText writes lower case
  // only; a text that went out and came back in upper case still names its object.
  for (const wchar_t* text : {kIdText, L"APS000102030405060708090A0B0C0D0E0F"}) {
    const gnx::ApsObjectId back = ApsObjectsManager::ApsIdTextToBytes(text);
    EXPECT_EQ(0, std::memcmp(id.bytes, back.bytes, 16)) << text;
  }
}

// Only the first and the last byte are compared. Byte i is read from characters 3 + 2i and 4 + 2i,
// so these two sit at characters 3-4 and 33-34 of a 35-character text.
struct BytesCase {
  const wchar_t* text;
  uint8_t byte0;
  uint8_t byte15;
};
// A wrong length gives sixteen zero bytes and no error, and a bad pair spoils only its own byte:
// "zz" gives 0 while the last pair is still read as 0x0f. In "f-" the reading stops at the dash
// and leaves 0x0f.
const BytesCase kBytesCases[] = {
    {L"APS1", 0, 0},                                       // not 35 characters: all zero
    {L"APS000102030405060708090a0b0c0d0e0", 0, 0},         // 34
    {L"APSzz0102030405060708090a0b0c0d0e0f", 0, 0x0f},     // no hex digit first: 0
    {L"APSf-0102030405060708090a0b0c0d0eff", 0x0f, 0xff},  // one digit is read alone
    {L"XYZff0102030405060708090a0b0c0d0e0f", 0xff, 0x0f},  // the prefix is not tested here
};

TEST(ApsIds, EachPairIsReadAsAtMostTwoHexDigits) {
  for (const BytesCase& c : kBytesCases) {
    const gnx::ApsObjectId id = ApsObjectsManager::ApsIdTextToBytes(c.text);
    EXPECT_EQ(c.byte0, id.bytes[0]) << c.text;
    EXPECT_EQ(c.byte15, id.bytes[15]) << c.text;
  }
}

struct ApsIdCase {
  const wchar_t* id;
  bool aps;
};
// The check looks at the length and the prefix, not at the digits: "APS1" passes here although
// ApsIdTextToBytes turns it into all zeros. The prefix is case-sensitive, so "aps000102" is not an
// APS id.
const ApsIdCase kApsIdCases[] = {
    {L"", false},    {L"APS", false},       {L"APS1", true},
    {kIdText, true}, {L"aps000102", false}, {L"0000000000000005", false},
};

TEST(ApsIds, AnApsIdHasFourCharactersAtLeastAndStartsWithAPS) {
  for (const ApsIdCase& c : kApsIdCases) EXPECT_EQ(c.aps, ApsObjectsManager::IsApsObject(c.id)) << c.id;
}

// The title falls back to the second argument when the name is empty, is a dot entry, or holds a
// colon or a control character. "INFO.TXT" is refused for package entries only, and only as the
// whole name: "info.txt.exe" passes.
TEST(ApsFileTitles, UnsafeNamesAreReplacedByTheItemId) {
  const struct {
    const wchar_t* name;
    bool packageEntry;
    const wchar_t* expected;
  } cases[] = {
      {L"evil.exe", false, L"evil.exe"},
      {L"", false, L"ID"},
      {L".", false, L"ID"},
      {L"..", true, L"ID"},
      {L"a:b", false, L"ID"},
      {L"a\x1f", false, L"ID"},
      {L"INFO.TXT", false, L"INFO.TXT"},
      {L"INFO.TXT", true, L"ID"},
      {L"info.txt.exe", true, L"info.txt.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, ApsFileTitle(c.name, L"ID", c.packageEntry)) << c.name;
}

// Object 7 is stored before object 3 and must be listed before it, so the ids are not sorted. The
// entry already in the vector stays in front, because the call appends and does not clear.
TEST_F(ApsTest, ListingAppendsTheStoreIdsInItsOrder) {
  PutObject(7, L"C:\\a.exe", "a");
  PutObject(3, L"C:\\b.exe", "b");
  std::vector<std::wstring> ids{L"first"};
  EXPECT_TRUE(receiver_->AppendApsObjectsList(ids));
  EXPECT_EQ((std::vector<std::wstring>{L"first", ApsItemId(7), ApsItemId(3)}), ids);
}

// The caller can tell two failures apart: readFailed becomes true when the store exists but its
// listing fails, and stays false in the next test, where there is no store at all.
TEST_F(ApsTest, AFailedListingLeavesTheIdsUntouched) {
  PutObject(7, L"C:\\a.exe", "a");
  framework_->Fail("apsstore.3", velda::kErrUnexpected);
  std::vector<std::wstring> ids{L"first"};
  bool readFailed = false;
  EXPECT_FALSE(receiver_->AppendApsObjectsList(ids, &readFailed));
  EXPECT_TRUE(readFailed) << "a store that is there and fails";
  EXPECT_EQ((std::vector<std::wstring>{L"first"}), ids);
  // The entry trace comes first at level 500, then the failure at level 300 with the store's
  // result in hexadecimal; 80000040 is the code of kErrUnexpected.
  EXPECT_EQ((std::vector<std::string>{"500 CON\tApsObjectsManager::AppendApsObjectsList ENTER.",
                                      "300 CON\tApsObjectsManager::AppendApsObjectsList: failed to get APS object "
                                      "list, error=80000040"}),
            MethodTraces("ApsObjectsManager::AppendApsObjectsList"));
}

TEST_F(ApsTest, WithoutTheStoreListingAndDetailsFail) {
  // The fault has to outlast a single call, because the listing and the details below each look up
  // the store. ClearFaults lifts it before the fixture's TearDown runs.
  framework_->Fail("locator.3", velda::kErrNotFound, 0, -1);
  std::vector<std::wstring> ids;
  bool readFailed = false;
  EXPECT_FALSE(receiver_->AppendApsObjectsList(ids, &readFailed));
  EXPECT_FALSE(readFailed) << "no store is no failed read";
  gnx::ApsObjectInfo info;
  EXPECT_FALSE(receiver_->GetApsObjectInfo(ApsItemId(), info));
  framework_->ClearFaults();
  EXPECT_TRUE(ids.empty());
}

TEST_F(ApsTest, TheItemParamsHoldTheSevenValuesInOrder) {
  // The path mixes both separators on purpose: the title is what follows the last one of either
  // kind, "evil.exe", while szRestorePath keeps the path unchanged. The five body bytes give
  // ObjSize 5, and the digest bytes A0 to AF come from PutObject.
  PutObject(0, L"C:\\store\\sub/evil.exe", "12345", FileTimeOfUnix(1700000000));
  qvr::test::Ref<ZQPAR::Params> params;
  ASSERT_TRUE(receiver_->GetApsObjectInfo(kIdText, params.out()));
  EXPECT_EQ(std::wstring(L"ListItemId=s:") + kIdText +
                L"; szFileTitle=s:evil.exe; Q&B: StoreTime=t:1700000000; Q&B: ObjSize=i:5; iObjStatus=i:10; "
                L"ItemDigest=b:A0A1A2A3A4A5A6A7A8A9AAABACADAEAF; szRestorePath=s:C:\\store\\sub/evil.exe",
            qvr::test::ParamsText(params.get()));
}

struct RangeCase {
  uint64_t addTime;
  uint64_t fileSize;
  const wchar_t* storeTime;
  const wchar_t* objSize;
};
// Both values must fit a signed 32-bit number, whose largest value is 2147483647. A size of
// 0x80000000 is one more and becomes 0 instead of wrapping to a negative number; one second before
// 1970 becomes 0 as well.
const RangeCase kRanges[] = {
    {FileTimeOfUnix(-1), 5, L"t:0", L"i:5"},  // before 1970
    {FileTimeOfUnix(0), 0x7FFFFFFFull, L"t:0", L"i:2147483647"},
    {FileTimeOfUnix(1), 0x80000000ull, L"t:1", L"i:0"},  // 2^31 bytes
};

TEST_F(ApsTest, DatesBefore1970AndSizesOf2GiBOrMoreBecomeZero) {
  for (const RangeCase& c : kRanges) {
    // PutObject takes the size from the body, which is empty here, so the wanted size is written
    // into the returned copy and stored again under the same id. No body of 2 GiB is needed.
    velda::testbed::ApsStoreObject object = PutObject(0, L"f", "", c.addTime);
    object.fileSize = c.fileSize;
    Store()->SetObject(object);
    qvr::test::Ref<ZQPAR::Params> params;
    ASSERT_TRUE(receiver_->GetApsObjectInfo(kIdText, params.out()));
    const std::wstring text = qvr::test::ParamsText(params.get());
    EXPECT_NE(std::wstring::npos, text.find(std::wstring(L"StoreTime=") + c.storeTime)) << text;
    EXPECT_NE(std::wstring::npos, text.find(std::wstring(L"ObjSize=") + c.objSize)) << text;
  }
  // Two of the six conversions are refused: the time of the first row and the size of the third.
  // The source type is unsigned, so a value can only be refused at the upper end, which is why
  // even a date before 1970 is traced as a positive overflow.
  const auto refused = MethodTraces("BoostNumericConvertor<long,unsigned __int64>::Convert");
  ASSERT_EQ(2u, refused.size());
  EXPECT_EQ(
      "200 CON\tApsObjectsManager::GetApsObjectInfo apsObjectInfo.m_addTime, bad numeric conversion: positive "
      "overflow",
      refused[0]);
}

TEST_F(ApsTest, DetailsOfAnUnknownOrNonApsItemLeaveTheParamsPointerAlone) {
  // An address that is never dereferenced. It shows that a failed call does not write to the
  // out-pointer at all, which a null start value could not tell from being cleared.
  auto* sentinel = reinterpret_cast<ZQPAR::Params*>(0x1234);
  for (const wchar_t* id : {kIdText, L"0000000000000005"}) {
    ZQPAR::Params* params = sentinel;
    EXPECT_FALSE(receiver_->GetApsObjectInfo(id, &params)) << id;
    EXPECT_EQ(sentinel, params);
  }
}

TEST_F(ApsTest, AChunkNeverCountsMoreThanWasAskedEvenWhenTheStoreAnswersMore) {
  PutObject(0, L"f", std::string(100, 'x'));
  // The store is told to answer 50 bytes beyond the 32 asked for. The second half of the 64-byte
  // buffer must keep its '#', and the count must be 32, since a caller would trust it as the
  // number of valid bytes.
  Store()->SetChunkOverrun(50);
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  uint32_t count = 77;
  EXPECT_EQ(0, receiver_->GetApsObjectBodyChunk(kIdText, 0, 32, &count, buffer));
  EXPECT_EQ(32u, count);
  EXPECT_EQ(std::string(32, 'x') + std::string(32, '#'), std::string(buffer, sizeof buffer));
}

TEST_F(ApsTest, ChunkFailuresLeaveTheCountAndTheBufferAlone) {
  PutObject(0, L"f", "abc");
  char buffer[4] = {'#', '#', '#', '#'};
  uint32_t count = 77;
  // The refusals come from three depths: the id, the store's read and the store lookup. The
  // store's own code is passed on unchanged, but a failed lookup becomes kErrNotReady whatever the
  // locator answered.
  EXPECT_EQ(velda::kErrInvalidArgument, receiver_->GetApsObjectBodyChunk(L"0000000000000005", 0, 4, &count, buffer));
  framework_->Fail("apsstore.5", velda::kErrNotFound);
  EXPECT_EQ(velda::kErrNotFound, receiver_->GetApsObjectBodyChunk(kIdText, 0, 4, &count, buffer));
  framework_->Fail("locator.3", velda::kErrNotFound, 0, -1);
  EXPECT_EQ(velda::kErrNotReady, receiver_->GetApsObjectBodyChunk(kIdText, 0, 4, &count, buffer));
  framework_->ClearFaults();
  EXPECT_EQ(77u, count);
  EXPECT_EQ("####", std::string(buffer, 4));
  // At the end: no bytes, success.
  EXPECT_EQ(0, receiver_->GetApsObjectBodyChunk(kIdText, 3, 4, &count, buffer));
  // Position 3 is the size of "abc". Here the count is written, unlike in the failures above, so
  // zero bytes with success means the end.
  EXPECT_EQ(0u, count);
  EXPECT_EQ("####", std::string(buffer, 4));
}

// Actions: one error event per APS item, whatever the action.
struct ActionCase {
  const char* name;
  bool known;             // the store holds the object
  velda::result_t fault;  // forced on the store's description, 0: none
  bool services;          // product services set
  // Set under all three message ids, so a row shows that the product's text is used but not which
  // id was asked for.
  const wchar_t* localized;
  const wchar_t* type;
  const wchar_t* error;
};
// Only an object missing from the store is published as ItemDeleted; any other refusal is an
// ItemModified. Without product services, or when the product's text is empty, the built-in
// sentence takes the place of the localized one.
const ActionCase kActions[] = {
    {"known", true, 0, true, L"Not supported here", L"NLST: ItemModified", L"Not supported here"},
    {"gone", false, 0, true, L"Gone", L"NLST: ItemDeleted", L"Gone"},
    {"store failure", true, velda::kErrUnexpected, true, L"Internal", L"NLST: ItemModified", L"Internal"},
    {"no services", true, 0, false, L"x", L"NLST: ItemModified", L"Internal APS Manager error."},
    {"empty text", true, 0, true, L"", L"NLST: ItemModified", L"Internal APS Manager error."},
};

TEST_F(ApsTest, EveryActionIsRefusedWithOneLocalizedErrorEvent) {
  qvr::test::HeldProductServices services;
  for (const ActionCase& c : kActions) {
    notifier_.Clear();
    // Each row starts without the object and without the fault of the row before. Otherwise the
    // "gone" row would find the object that the "known" row stored.
    Store()->RemoveObject(qvr::test::ApsIdBytes());
    if (c.known) PutObject(0, L"f", "a");
    framework_->ClearFaults();
    if (c.fault) framework_->Fail("apsstore.4", c.fault);
    framework_->Product()->SetLocalizedText("GUIEXPORT_ApsActionNotSupported", c.localized);
    framework_->Product()->SetLocalizedText("GUIEXPORT_ApsObjectNotFound", c.localized);
    framework_->Product()->SetLocalizedText("GUIEXPORT_ApsInternalError", c.localized);
    receiver_->SetProductServices(c.services ? services.get() : nullptr);
    // The result says that the item was an APS item and has been dealt with, not that the action
    // succeeded; even an empty action name gives true. The refusal travels only in the event.
    EXPECT_TRUE(receiver_->DoApsObjectAction(kIdText, L"")) << c.name;
    EXPECT_EQ((std::vector<Published>{{c.type, std::wstring(L"ListName=s:Quarantine; ListItemId=s:") + kIdText +
                                                   L"; ListItemError=s:" + c.error}}),
              Events())
        << c.name;
  }
}

TEST_F(ApsTest, ActionsOnOtherItemsAreLeftToTheQuarantine) {
  // False hands the item back to the caller, so nothing may be published for it here.
  EXPECT_FALSE(receiver_->DoApsObjectAction(L"0000000000000005", L"Restore"));
  EXPECT_TRUE(Events().empty());
}

TEST_F(ApsTest, AFailedLocalizationIsTracedWithItsResult) {
  qvr::test::HeldProductServices services;
  receiver_->SetProductServices(services.get());
  // The text passed in survives a failed lookup, so a caller can preset its fallback.
  std::wstring text = L"fallback";
  receiver_->LocalizeString("GUIEXPORT_Unknown", text);
  EXPECT_EQ(L"fallback", text);
  EXPECT_EQ((std::vector<std::string>{"300 CON\tApsObjectsManager::LocalizeString Failed to localize messageId: "
                                      "GUIEXPORT_Unknown, error:  0x8000004c"}),
            MethodTraces("ApsObjectsManager::LocalizeString"));
}

TEST_F(ApsTest, TheAgentsErrorFromAnActionEventPassesToTheCaller) {
  PutObject(0, L"f", "a");
  // The notifier raises agent error 1182 while the event is published. On this path the error goes
  // through to the caller; for a store event the manager turns it into a result code, as the last
  // test of this file shows.
  notifier_.ThrowFromSlot(8, 1182);
  const qvr::test::CaughtError caught = qvr::test::Catch([&] { receiver_->DoApsObjectAction(kIdText, L"x"); });
  EXPECT_TRUE(caught.thrown);
  EXPECT_EQ(1182, caught.code);
}

TEST_F(ApsTest, StoreEventsReachTheAgentFromTheSourcesThread) {
  auto locator = remote_api::GetServiceLocator();
  receiver_->SubscribeGnxApsEvents(locator.get());
  EXPECT_EQ(1u, framework_->Product()->Subscribers(product::kSourceGnxAps).size());
  // The vector holds one result for each subscriber: a single 0 while the manager is subscribed,
  // and nothing at all after the unsubscribe below. The flag selects added (true) or removed
  // (false).
  EXPECT_EQ((std::vector<velda::result_t>{0}),
            framework_->EventSources()->FireApsObjectChange(true, qvr::test::ApsIdBytes(0xAB)));
  EXPECT_EQ((std::vector<velda::result_t>{0}),
            framework_->EventSources()->FireApsObjectChange(false, qvr::test::ApsIdBytes(0xAB)));
  EXPECT_EQ((std::vector<Published>{
                {L"NLST: ItemAdded", L"ListName=s:Quarantine; ListItemId=s:" + ApsItemId(0xAB)},
                {L"NLST: ItemDeleted", L"ListName=s:Quarantine; ListItemId=s:" + ApsItemId(0xAB)},
            }),
            Events());
  receiver_->UnsubscribeGnxApsEvents();
  EXPECT_TRUE(framework_->Product()->Subscribers(product::kSourceGnxAps).empty());
  EXPECT_TRUE(framework_->EventSources()->FireApsObjectChange(true, qvr::test::ApsIdBytes()).empty());
}

TEST_F(ApsTest, ASecondSubscriptionReplacesTheFirst) {
  auto locator = remote_api::GetServiceLocator();
  receiver_->SubscribeGnxApsEvents(locator.get());
  // If the first subscription stayed alive, each change in the store would reach the manager
  // twice.
  receiver_->SubscribeGnxApsEvents(locator.get());
  EXPECT_EQ(1u, framework_->Product()->Subscribers(product::kSourceGnxAps).size());
}

TEST_F(ApsTest, AFailedSubscriptionIsTracedAndBringsNoEvents) {
  auto locator = remote_api::GetServiceLocator();
  framework_->Fail("source.31a6d1b3.3", velda::kErrUnexpected);
  receiver_->SubscribeGnxApsEvents(locator.get());
  EXPECT_TRUE(framework_->Product()->Subscribers(product::kSourceGnxAps).empty());
  EXPECT_EQ((std::vector<std::string>{
                "300 CON\tApsObjectsManager: failed to subscribe IPersistentConfirmedAskUserEvents, error=80000040"}),
            MethodTraces("ApsObjectsManager::SubscribeGnxApsEvents"));
  // Unsubscribing must also work when no subscription came about; the fixture's TearDown does it
  // once more.
  receiver_->UnsubscribeGnxApsEvents();
}

TEST_F(ApsTest, EventsWithoutANotifierOrRefusedByTheAgentStopAtTheManager) {
  const gnx::ApsObjectId id{};
  receiver_->SetNotifier(nullptr);
  EXPECT_EQ(velda::kErrNotInitialized, receiver_->OnObjectAdded(&id));
  EXPECT_EQ(velda::kErrNotInitialized, receiver_->OnObjectRemoved(&id));
  EXPECT_TRUE(Events().empty());
  // The notifier is put back so that the next call gets as far as publishing. There the raised
  // 1182 must end as kErrUnexpected, because the caller of this method is the store's event source
  // and not the agent.
  receiver_->SetNotifier(&notifier_);
  notifier_.ThrowFromSlot(8, 1182);
  EXPECT_EQ(velda::kErrUnexpected, receiver_->OnObjectAdded(&id));
  EXPECT_EQ(velda::kErrInvalidArgument, receiver_->OnObjectRemoved(nullptr));
}

}  // namespace

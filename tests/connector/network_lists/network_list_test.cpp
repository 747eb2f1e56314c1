// The network list object against a connected product link: the threat
// lists' pages, list names compared exactly, the caller's array kept when
// listing fails, the threat actions (APS positions skipped, the scan
// request's text, a partial restore failure), and nothing but agent errors
// at the boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "common/sdk_text_helpers.h"
#include "connector/entry/app_synchronizer.h"
#include "connector/network_lists/network_list_impl.h"
#include "sdk/agent/zqerr.h"
#include "testbed/velda/product/app_start_log_control.h"
#include "testbed/velda/product/gnx_aps_store_control.h"
#include "testbed/velda/product/quarantine_control.h"
#include "testbed/velda/product/threat_manager_control.h"
#include "tests/connector/network_lists/params_text.h"
#include "tests/connector/product_link/connection_watch_fixture.h"

namespace qvr::test {
namespace {

// The agent's error number of what the call raised; 0 when nothing.
template <class Call>
long AgentError(Call&& call) {
  // Agent errors are thrown as pointers, and only that type is caught here. Anything else leaves
  // the helper and fails the test, which is how the tests see that no other exception crosses the
  // boundary.
  try {
    call();
  } catch (ZQERR::Error* error) {
    // The number is read before Release, since the error may be gone afterwards.
    const long id = error->GetId();
    error->Release();
    return id;
  }
  return 0;
}

// Each test gets a fresh hub and a connected link. The tests set up the product through control_
// and threats_, call the list through List(), and then read the product's operation log, its
// messages, the notifier's events or the trace.
class NetworkListTest : public ConnectionWatch {
 public:
  void SetUp() override {
    ConnectionWatch::SetUp();
    Start();
    // A failed assertion here ends SetUp and skips the test body, so no test runs with threats_
    // still null.
    ASSERT_TRUE(link_->Connected());
    threats_ = control_->Threats();
    // As the hub links it at integration start.
    List().m_pConnector = link_.get();
  }
  void TearDown() override {
    // The list holds a plain pointer to the link, so it is cleared while the list still exists:
    // the list is reached through the hub, which is released next, and the link belongs to the
    // base fixture, torn down last.
    List().m_pConnector = nullptr;
    hub_->Release();
    ConnectionWatch::TearDown();
  }
  CNetworkListImpl& List() { return hub_->NetworkList(); }

  // Threats the product holds, by id, in the collection of that code.
  void Hold(int32_t code, std::initializer_list<uint64_t> ids) {
    // Only the id is set, which is enough for the action tests. The codes used here are 1 for
    // "TIF", 2 for "Quarantine" and 4 for "Backup".
    for (uint64_t id : ids) {
      velda::testbed::ThreatEntry entry;
      entry.threatId = id;
      threats_->AddThreat(code, entry);
    }
  }
  void AddThreats(int32_t code, int n) {
    for (int i = 1; i <= n; ++i) {
      velda::testbed::ThreatEntry entry;
      // The id shows its collection and position: code 2 gives 0x201, 0x202 and so on, code 4
      // starts at 0x401.
      entry.threatId = static_cast<uint64_t>(code) * 0x100 + static_cast<uint64_t>(i);
      entry.objectName = L"C:\\dir\\f" + std::to_wstring(i) + L".exe";
      threats_->AddThreat(code, entry);
    }
  }
  // Copies the ids out before the agent array is freed at the end of the scope. An agent error is
  // not caught here, so an empty result also means that the call raised nothing.
  std::vector<std::wstring> Page(const wchar_t* list, int32_t start, int32_t count) {
    SdkWStringArray ids;
    List().GetItemsList(list, start, count, ids.get());
    std::vector<std::wstring> out;
    for (unsigned long i = 0; i < ids.Count(); ++i) out.push_back(ids.At(i));
    return out;
  }
  // "Quarantine" holding one APS object (kAps below) and the threats 0x201, 0x202.
  void HoldApsObjectAndTwoThreats() {
    AddThreats(2, 2);
    velda::testbed::ApsStoreObject aps;
    // The bytes run 0x01, 0x23, 0x45 up to 0xef and then start again, which written as hexadecimal
    // after "APS" is the text of kAps.
    for (size_t i = 0; i < aps.id.size(); ++i) aps.id[i] = static_cast<uint8_t>(0x01 + 0x22 * (i % 8));
    control_->GnxApsStore()->SetObject(aps);
  }
  std::vector<velda::testbed::ProductMessage> ScanRequests() {
    std::vector<velda::testbed::ProductMessage> out;
    for (const auto& message : product_->Messages())
      if (message.msgClass == 0x7BBFACE7u) out.push_back(message);
    return out;
  }

  velda::testbed::ThreatManagerControl* threats_ = nullptr;
  // Released in TearDown, not deleted. The test framework builds a new fixture object for each
  // test, so hubs are not shared.
  CAppSynchronizerImpl* hub_ = new CAppSynchronizerImpl();
};

// The lists give threat ids as 16 hexadecimal digits with leading zeros, so 0x201 is expected as
// 0000000000000201.
std::wstring Id(uint64_t id) { return Uint64ToHex16(id); }

TEST_F(NetworkListTest, ThreatListsPageByTheirRule) {
  AddThreats(2, 5);
  // A start of -3 counts as 0. The failed conversion to unsigned leaves a trace line but does not
  // stop the listing.
  EXPECT_EQ((std::vector<std::wstring>{Id(0x201), Id(0x202)}), Page(L"Quarantine", -3, 2));
  EXPECT_TRUE(
      Traced("CON\t[BoostNumericConvertor<unsigned int,int>::Convert] CON\tCNetworkListImpl::GetThreatsList "
             "nItemsStartPos, "));
  // A count of 0 means the rest of the list: from position 2 of 5 that is three items.
  EXPECT_EQ((std::vector<std::wstring>{Id(0x203), Id(0x204), Id(0x205)}), Page(L"Quarantine", 2, 0));
  // A start equal to the size is an empty page and no failure. One further, at 6, the page is
  // empty as well, but the failure is traced, still without an agent error.
  EXPECT_TRUE(Page(L"Quarantine", 5, 1).empty());
  EXPECT_FALSE(Traced("GetItemsList FAILED"));
  EXPECT_TRUE(Page(L"Quarantine", 6, 1).empty());
  EXPECT_TRUE(
      Traced("CON\tCNetworkListImpl::GetItemsList FAILED, wrong argument nItemsStartPos: 6, combinedList.size: 5"));
  EXPECT_EQ((std::vector<std::wstring>{Id(0x204), Id(0x205)}), Page(L"Quarantine", 3, 4));
  EXPECT_TRUE(Page(L"Backup", 0, 0).empty());
}

TEST_F(NetworkListTest, ListNamesAreComparedExactly) {
  AddThreats(2, 2);
  AddThreats(1, 1);
  EXPECT_EQ(2u, Page(L"Quarantine", 0, 0).size());
  EXPECT_EQ(1u, Page(L"TIF", 0, 0).size());
  // Names that differ in case or by a trailing space match no list and give an empty page. Only a
  // null name is an error.
  for (const wchar_t* name : {L"quarantine", L"QUARANTINE", L"Quarantine ", L"", L"tif"})
    EXPECT_TRUE(Page(name, 0, 0).empty()) << name;
  SdkWStringArray ids;
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, AgentError([&] { List().GetItemsList(nullptr, 0, 0, ids.get()); }));
}

TEST_F(NetworkListTest, AFailedListingLeavesTheArrayAsPassed) {
  AddThreats(4, 2);
  // The pointer is a marker that must never be followed. A plain struct is used instead of
  // SdkWStringArray so that nothing tries to free it.
  ZQSTD::TYWSTRARR passed{reinterpret_cast<wchar_t**>(0x1234), 77};
  control_->Fail("threats.7", velda::Code(0x8000004Cu));
  // Called without AgentError: this failure is only traced, so an agent error raised here would
  // fail the test.
  List().GetItemsList(L"Backup", 0, 0, passed);
  EXPECT_EQ(reinterpret_cast<wchar_t**>(0x1234), passed.items);
  EXPECT_EQ(77u, passed.count);
  EXPECT_TRUE(Traced("CON\tException occured in CNetworkListImpl::GetItemsList call"));
}

// An agent array of the texts; the SDK frees it.
struct Ids {
  // Lets a test pass ids as a braced list. The array must outlive the call it is passed to, hence
  // the named variables in the tests.
  explicit Ids(const std::vector<std::wstring>& texts) { WStringVectorToSdkArray(texts, array.get()); }
  SdkWStringArray array;
};

const wchar_t kAps[] = L"APS0123456789abcdef0123456789abcdef";

// A store of the list that is there but cannot be read fails the whole
// list: the other store's items alone would pass for all of them.
struct StoreFailureCase {
  // Names the product call that is made to fail, in the form Fail() takes.
  const char* op;
  int skip;  // calls of op that answer before the failing one
};
const StoreFailureCase kStoreFailures[] = {
    {"apsstore.3", 0},    // the APS objects' ids
    {"collection.3", 0},  // the quarantine's count
    {"collection.4", 1},  // its second item
};

TEST_F(NetworkListTest, AStoreThatCannotBeReadFailsTheListWith1195) {
  HoldApsObjectAndTwoThreats();
  // Without a fault the list holds the APS object and both threats, so the errors below come from
  // the faults and not from the setup.
  ASSERT_EQ((std::vector<std::wstring>{kAps, Id(0x201), Id(0x202)}), Page(L"Quarantine", 0, 0));
  for (const StoreFailureCase& c : kStoreFailures) {
    // Each case must produce its own trace line; one left by the case before would satisfy the
    // check.
    control_->ClearTraceLines();
    control_->Fail(c.op, velda::Code(0x8000004Cu), c.skip);
    // A filled array shows whether a failed call touched it: it must still hold the one text
    // afterwards.
    Ids passed({L"kept"});
    EXPECT_EQ(ZQSTDERR_PRODUCT_UNAVAILABLE,
              AgentError([&] { List().GetItemsList(L"Quarantine", 0, 0, passed.array.get()); }))
        << c.op;
    // Stops the test on a wrong count, because the next check reads the first element.
    ASSERT_EQ(1u, passed.array.Count()) << c.op;
    EXPECT_EQ(std::wstring(L"kept"), passed.array.At(0)) << c.op;
    EXPECT_TRUE(
        Traced("CON\tCNetworkListImpl::GetItemsList FAILED, a store of the list cannot be read. List = "
               "Quarantine"))
        << c.op;
    control_->ClearFaults();
  }
  // A list that holds no APS objects does not read their store.
  AddThreats(4, 1);
  // The fault stands on the APS store's call while "Backup" is listed. The list still comes back
  // whole, so that call was not needed for it.
  control_->Fail("apsstore.3", velda::Code(0x8000004Cu), 0, -1);
  EXPECT_EQ((std::vector<std::wstring>{Id(0x401)}), Page(L"Backup", 0, 0));
  control_->ClearFaults();
}

// The APS store is looked up before the quarantine's threats: a product
// without it lists the threats alone, one that fails to hand it out may hold
// APS objects, and the threats alone would pass for the whole list.
struct StoreLookupCase {
  const char* what;
  // "Not found", "not implemented" and a success without a store all mean that the product has
  // none. Other failures leave open whether it holds APS objects.
  velda::result_t answer;  // of the store's lookup, the first "locator.3" of a listing
  // 0 when the call is expected to raise nothing.
  long error;
  std::vector<std::wstring> page;  // of kAps and the threats 0x201, 0x202; "kept" when the call failed
};
const StoreLookupCase kStoreLookups[] = {
    {"the lookup fails", velda::kErrUnspecified, ZQSTDERR_PRODUCT_UNAVAILABLE, {L"kept"}},
    {"the lookup runs out of memory", velda::kErrOutOfMemory, ZQSTDERR_PRODUCT_UNAVAILABLE, {L"kept"}},
    {"no store: not found", velda::kErrNotFound, 0, {Id(0x201), Id(0x202)}},
    {"no store: not implemented", velda::kErrNotImplemented, 0, {Id(0x201), Id(0x202)}},
    {"no store: a success that hands back none", velda::kOk, 0, {Id(0x201), Id(0x202)}},
};

TEST_F(NetworkListTest, AnApsStoreThatCannotBeHadFailsTheListAndAMissingOneIsNoFailure) {
  HoldApsObjectAndTwoThreats();
  ASSERT_EQ((std::vector<std::wstring>{kAps, Id(0x201), Id(0x202)}), Page(L"Quarantine", 0, 0));
  for (const StoreLookupCase& c : kStoreLookups) {
    control_->Fail("locator.3", c.answer);
    // The array starts with "kept" in every case. After an error it must be unchanged, and after a
    // listing that works the ids have replaced it.
    Ids passed({L"kept"});
    EXPECT_EQ(c.error, AgentError([&] { List().GetItemsList(L"Quarantine", 0, 0, passed.array.get()); })) << c.what;
    control_->ClearFaults();
    std::vector<std::wstring> page;
    for (unsigned long i = 0; i < passed.array.Count(); ++i) page.push_back(passed.array.At(i));
    EXPECT_EQ(c.page, page) << c.what;
  }
}

// A lenient scan would read the APS id as threat 0xA.
struct ApsSkipCase {
  const wchar_t* list;
  const wchar_t* action;
  // Each entry is the operation's number and the threat id in decimal: 5 is the delete, 7 the
  // restore, and 0x1f and 0x2a appear as 31 and 42.
  std::vector<std::string> calls;  // of the threat operations
};
const ApsSkipCase kApsSkips[] = {
    {L"Quarantine", L"NLAction: Delete", {"5:31", "5:42"}},
    {L"TIF", L"NLAction: Delete", {"5:31", "5:42"}},
    {L"Quarantine", L"NLAction: Restore", {"7:31", "7:42"}},
    {L"Backup", L"NLAction: Restore", {"7:31", "7:42"}},
};

TEST_F(NetworkListTest, ThreatActionsSkipApsPositions) {
  Hold(2, {0x1f, 0x2a});
  for (const ApsSkipCase& c : kApsSkips) {
    // The operation log grows over the whole test, so each case compares only the calls added
    // after this point.
    const size_t before = threats_->OperationCalls().size();
    // The APS id stands between two threats to show that the loop goes on after it. Ids may be
    // short and in upper case: "2A" is the same as 16 digits ending in 2a.
    Ids ids({L"000000000000001f", kAps, L"2A"});
    EXPECT_EQ(0, AgentError([&] { List().DoItemsAction(c.list, c.action, ids.array.get()); }))
        << c.list << " " << c.action;
    const std::vector<std::string> calls = threats_->OperationCalls();
    // std::min keeps the start of the range inside the log should it ever be shorter than before.
    EXPECT_EQ(c.calls, std::vector<std::string>(calls.begin() + std::min(before, calls.size()), calls.end()))
        << c.list << " " << c.action;
  }
}

TEST_F(NetworkListTest, TheQBScanRequestCarriesTheWellFormedIdsInOneObject) {
  // Two of the four ids are well formed. "12zz" is dropped whole rather than read as 0x12, and the
  // APS id is dropped too.
  Ids ids({L"000000000000001f", kAps, L"2A", L"12zz"});
  List().DoItemsAction(L"Backup", L"NLAction: Scan", ids.array.get());
  // With no ids a request is still sent, with the word 0 and no object.
  Ids none({});
  List().DoItemsAction(L"Quarantine", L"NLAction: Scan", none.array.get());
  const auto requests = ScanRequests();
  ASSERT_EQ(2u, requests.size());
  // The ids are joined without a separator, each filled up to 16 digits, so "2A" appears in full
  // length and lower case. The word is 1 for these two ids: it does not count ids.
  EXPECT_EQ(L"000000000000001f000000000000002a", requests[0].text);
  EXPECT_EQ(std::vector<int32_t>{1}, requests[0].words);
  EXPECT_EQ(std::vector<int32_t>{0}, requests[1].words);
  // "Quarantine" and "Backup" are scanned by a message to the product. A scan of "TIF" goes
  // through the threat operations instead, as the malformed id test shows.
  EXPECT_TRUE(threats_->OperationCalls().empty());
}

TEST_F(NetworkListTest, APartialRestoreFailureGives1182AndOneModifiedEvent) {
  // The middle restore fails: forced, or refused by the product for a threat
  // it does not hold.
  const struct {
    const char* name;
    // True makes the product call itself fail; false relies on the middle id missing from held.
    bool forced;
    std::vector<std::wstring> ids;
    std::initializer_list<uint64_t> held;
    std::vector<std::string> calls;  // a forced call is not logged
    // The event carries the id with 16 digits, whatever form the caller used.
    const wchar_t* failed;
  } kWays[] = {
      {"forced", true, {L"1", L"2", L"3"}, {1, 2, 3}, {"7:1", "7:3"}, L"0000000000000002"},
      {"not held", false, {L"4", L"5", L"6"}, {4, 6}, {"7:4", "7:5", "7:6"}, L"0000000000000005"},
  };
  for (const auto& way : kWays) {
    // Threats from the first round stay in the product, so the second round uses other ids;
    // otherwise its middle one might be found.
    Hold(2, way.held);
    // Skips one call, so the first restore succeeds and the second fails. The third must still be
    // tried, which the logged "7:3" proves.
    if (way.forced) control_->Fail("threatops.7", velda::Code(0x8000004Cu), 1);
    const size_t before = threats_->OperationCalls().size();
    Ids ids(way.ids);
    // Drops earlier events, so the count of one below belongs to this restore.
    notifier_.Clear();
    EXPECT_EQ(ZQSTDERR_OPERATION_FAILED,
              AgentError([&] { List().DoItemsAction(L"Quarantine", L"NLAction: Restore", ids.array.get()); }))
        << way.name;
    const auto calls = threats_->OperationCalls();
    EXPECT_EQ(way.calls, std::vector<std::string>(calls.begin() + before, calls.end())) << way.name;
    const auto events = notifier_.CallsOf("PublishEvent");
    ASSERT_EQ(1u, events.size()) << way.name;
    EXPECT_EQ(L"NLST: ItemModified", events[0].text);
    // Only the id that failed is reported, not the two that were restored.
    EXPECT_EQ(std::wstring(L"ListName=s:Quarantine; ListItemsIds=[s:") + way.failed + L"]",
              ParamsText(events[0].params.get()));
    // The trace line shows the id as the caller wrote it, "2" or "5", unlike the event. Copying
    // the characters one by one to a narrow string is enough for digits.
    const std::string failed(way.ids[1].begin(), way.ids[1].end());
    EXPECT_TRUE(Traced("CON\tCNetworkListImpl::DoItemsAction Can't restore the requested threat! ThreatId: " + failed +
                       ", error code: 0x8000004c"))
        << way.name;
  }
}

// Texts a lenient hexadecimal scan reads as 0x2a, the id of an existing item.
const wchar_t* const kMalformedIds[] = {L"2ag", L"0x2a", L" 2a", L"+2a", L"-2a", L"00000000000000002a", L"2a "};

// Every list of ids holds one malformed text, the bare prefix "APS" and one good id, 0x1f. Only 31
// may reach the product, in the order of the three actions: delete, scan, restore.
TEST_F(NetworkListTest, AMalformedIdReachesNoThreatOperation) {
  for (const wchar_t* text : kMalformedIds) {
    // The product holds the well-formed one.
    Hold(1, {0x1f});
    Hold(2, {0x1f});
    const size_t before = threats_->OperationCalls().size();
    Ids ids({text, L"APS", L"1F"});
    EXPECT_EQ(0, AgentError([&] { List().DoItemsAction(L"TIF", L"NLAction: Delete", ids.array.get()); })) << text;
    EXPECT_EQ(0, AgentError([&] { List().DoItemsAction(L"TIF", L"NLAction: Scan", ids.array.get()); })) << text;
    notifier_.Clear();
    // The actions treat a malformed id differently: delete and scan pass over it without an error,
    // while a restore counts it as a threat not found and fails, though the good id is restored.
    EXPECT_EQ(ZQSTDERR_OPERATION_FAILED,
              AgentError([&] { List().DoItemsAction(L"Quarantine", L"NLAction: Restore", ids.array.get()); }))
        << "a malformed id is not found: " << text;
    const std::vector<std::string> calls = threats_->OperationCalls();
    EXPECT_EQ((std::vector<std::string>{"5:31", "4:31", "7:31"}),
              std::vector<std::string>(calls.begin() + before, calls.end()))
        << text;
    // The event names items of the list, and a text that is no id names none, so the failed
    // restore publishes nothing.
    EXPECT_TRUE(notifier_.CallsOf("PublishEvent").empty()) << "no item to report as modified: " << text;
  }
}

TEST_F(NetworkListTest, ARestoreThatSucceedsPublishesNothing) {
  Hold(4, {1, 2});
  Ids ids({L"1", L"2"});
  notifier_.Clear();
  // Both ids are held and restored. The direct call also shows that no agent error is raised.
  List().DoItemsAction(L"Backup", L"NLAction: Restore", ids.array.get());
  EXPECT_TRUE(notifier_.CallsOf("PublishEvent").empty());
}

struct NoActionCase {
  const wchar_t* list;
  const wchar_t* action;
};
// Covers an action the list does not have, names in the wrong case, a list without item actions
// and an unknown action. None of them is an error for the agent.
const NoActionCase kNoActions[] = {
    {L"TIF", L"NLAction: Restore"},     {L"Quarantine", L"nlaction: delete"}, {L"quarantine", L"NLAction: Delete"},
    {L"AppControl", L"NLAction: Scan"}, {L"Backup", L"NLAction: Other"},
};

TEST_F(NetworkListTest, UnknownListsAndActionsDoNothing) {
  Ids ids({L"1"});
  for (const NoActionCase& c : kNoActions)
    EXPECT_EQ(0, AgentError([&] { List().DoItemsAction(c.list, c.action, ids.array.get()); })) << c.list;
  EXPECT_TRUE(threats_->OperationCalls().empty());
  EXPECT_TRUE(ScanRequests().empty());
}

TEST_F(NetworkListTest, ADeleteWhoseOperationsCannotBeHadFails) {
  Ids ids({L"1"});
  // Here the threat operations cannot be looked up at all; below they are had, but the delete
  // itself fails. The agent gets the same error for both.
  control_->Fail("locator.3", velda::Code(0x8000004Cu));
  EXPECT_EQ(ZQSTDERR_OPERATION_FAILED,
            AgentError([&] { List().DoItemsAction(L"TIF", L"NLAction: Delete", ids.array.get()); }));
  control_->Fail("threatops.5", velda::Code(0x8000004Cu));
  EXPECT_EQ(ZQSTDERR_OPERATION_FAILED,
            AgentError([&] { List().DoItemsAction(L"TIF", L"NLAction: Delete", ids.array.get()); }));
}

TEST_F(NetworkListTest, NullNamesNeverCrash) {
  Ids ids({L"1"});
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, AgentError([&] { List().DoItemsAction(nullptr, L"x", ids.array.get()); }));
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, AgentError([&] { List().DoItemsAction(L"TIF", nullptr, ids.array.get()); }));
  // A marker that is never followed: it tells an untouched output from one set to null.
  ZQPAR::Params* params = reinterpret_cast<ZQPAR::Params*>(0x77);
  // A null list or id makes GetItemInfo return without an error and without writing the output,
  // while DoItemsAction raises an error for null names. GetItemInfo raises one only when it has
  // nowhere to put the result.
  List().GetItemInfo(nullptr, L"1", &params);
  List().GetItemInfo(L"TIF", nullptr, &params);
  EXPECT_EQ(reinterpret_cast<ZQPAR::Params*>(0x77), params);
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, AgentError([&] { List().GetItemInfo(L"TIF", L"1", nullptr); }));
}

TEST_F(NetworkListTest, AnApsIdNeverGivesAThreatsDetails) {
  velda::testbed::ThreatEntry entry;
  entry.threatId = 0xA;  // what a lenient scan reads "APS..." as
  // Must not be 0: a threat with 0 here gives null params as well, and the check could not tell
  // whether the threat had been found.
  entry.qbObjectId = 5;
  threats_->AddThreat(2, entry);
  ZQPAR::Params* params = reinterpret_cast<ZQPAR::Params*>(0x77);
  List().GetItemInfo(L"Quarantine", kAps, &params);
  // The two lists report an item they cannot find differently: "Quarantine" sets the output to
  // null, "TIF" raises the error.
  EXPECT_EQ(nullptr, params);
  EXPECT_EQ(ZQSTDERR_OBJECT_NOT_FOUND, AgentError([&] { List().GetItemInfo(L"TIF", kAps, &params); }));
}

TEST_F(NetworkListTest, AppControlAsksTheLogForThePartOfThePage) {
  velda::testbed::AppStartLogControl* log = control_->AppStartLog();
  for (uint64_t id = 1; id <= 100; ++id) {
    velda::testbed::AppStartEntry entry;
    entry.id = id;
    log->SetStartRecord(entry);
  }
  // The log is asked for just the page, not read whole and cut afterwards; the requests compared
  // at the end prove it.
  EXPECT_EQ(20u, Page(L"AppControl", 10, 20).size());
  const std::vector<std::wstring> last = Page(L"AppControl", 90, 20);
  ASSERT_EQ(10u, last.size());
  // Ids start at 1 and positions at 0, so position 90 holds id 91. Of the 20 records asked for, 10
  // are left.
  EXPECT_EQ(Id(91), last[0]);
  EXPECT_TRUE(Page(L"AppControl", 120, 20).empty());
  EXPECT_EQ(100u, Page(L"AppControl", INT_MIN, 0).size());
  // A start past the log still makes a request, with a count of 0. A negative start with count 0
  // becomes {0, 100}.
  EXPECT_EQ((std::vector<std::pair<int64_t, int64_t>>{{10, 20}, {90, 10}, {120, 0}, {0, 100}}), log->PageRequests());
}

TEST_F(NetworkListTest, QuarantinePagesTheApsObjectsFirst) {
  for (uint8_t n = 1; n <= 3; ++n) {
    velda::testbed::ApsStoreObject object;
    // One differing byte is enough to make three separate APS objects.
    object.id[0] = n;
    object.filePath = L"C:\\aps.exe";
    control_->GnxApsStore()->SetObject(object);
  }
  AddThreats(2, 5);
  const std::vector<std::wstring> all = Page(L"Quarantine", 0, 0);
  ASSERT_EQ(8u, all.size());
  // The page crosses from one store to the other: positions 0 to 2 are the APS objects and 3 to 7
  // the threats, so 4 items from position 2 are the last APS object and the first three threats.
  const std::vector<std::wstring> page = Page(L"Quarantine", 2, 4);
  ASSERT_EQ(4u, page.size());
  // Found at position 0, so the text starts with the prefix.
  EXPECT_EQ(0u, page[0].find(L"APS"));
  EXPECT_EQ(all[2], page[0]);
  EXPECT_EQ((std::vector<std::wstring>{Id(0x201), Id(0x202), Id(0x203)}),
            std::vector<std::wstring>(page.begin() + 1, page.end()));
  EXPECT_TRUE(Page(L"Backup", 0, 0).empty());
  // Their details are the APS objects manager's; a delete leaves them to it.
  ZQPAR::Params* details = nullptr;
  List().GetItemInfo(L"Quarantine", all[0].c_str(), &details);
  ASSERT_NE(nullptr, details);
  EXPECT_EQ(0u, ParamsText(details).find(L"ListItemId=s:" + all[0] + L"; szFileTitle=s:aps.exe"));
  details->Release();
  Ids ids({all[0], Id(0x201)});
  List().DoItemsAction(L"Quarantine", L"NLAction: Delete", ids.array.get());
  // 0x201 is 513 in decimal. The APS id in the same call leads to no threat operation.
  EXPECT_EQ((std::vector<std::string>{"5:513"}), threats_->OperationCalls());
}

// The details without the store time, which is the clock's.
std::wstring WithoutStoreTime(ZQPAR::Params* params) {
  // Cuts from the value's name to the end of the next "; ", so the values around it join up again.
  // Details without a store time come back unchanged.
  const std::wstring text = ParamsText(params);
  const size_t at = text.find(L"Q&B: StoreTime=t:");
  if (at == std::wstring::npos) return text;
  const size_t end = text.find(L"; ", at);
  return text.substr(0, at) + text.substr(end + 2);
}

class ThreatDetailsTest : public NetworkListTest {
 public:
  void AddEntry(int32_t code, uint64_t id, uint32_t status, uint64_t qbId, uint32_t kind = 0) {
    velda::testbed::ThreatEntry entry;
    entry.threatId = id;
    entry.status = status;
    entry.kind = kind;
    entry.qbObjectId = qbId;
    entry.detectName = "EICAR";
    // The path mixes both separators, so the title "bad.exe" depends on the last one being found.
    entry.objectName = L"C:\\dir/sub\\bad.exe";
    threats_->AddThreat(code, entry);
  }
  // What GetItemInfo handed over (null as "(null)") and the agent error it raised.
  std::pair<std::wstring, long> Info(const wchar_t* list, const wchar_t* id) {
    // The marker separates the three outcomes the tests compare: output not written, output set to
    // null, and details handed over.
    ZQPAR::Params* params = reinterpret_cast<ZQPAR::Params*>(0x77);
    const long error = AgentError([&] { List().GetItemInfo(list, id, &params); });
    if (params == reinterpret_cast<ZQPAR::Params*>(0x77)) return {L"(untouched)", error};
    if (params == nullptr) return {L"(null)", error};
    SdkPtr<ZQPAR::Params> held;
    // Takes over the reference GetItemInfo handed out, so the params are released on return, after
    // their text has been built.
    held.Attach(params);
    return {WithoutStoreTime(params), error};
  }
};

TEST_F(ThreatDetailsTest, AQuarantineItemHasItsElevenValues) {
  // Status 4 comes out as item status 3. The 0x77 links this threat to the stored object below,
  // which supplies the size, the user and the sent time; the entry itself has no user.
  AddEntry(2, 0x1f, 4, 0x77);
  velda::testbed::QuarantinedObject object;
  object.qbObjectId = 0x77;
  object.fullName = L"C:\\dir/sub\\bad.exe";
  object.userName = L"alice";
  object.bytes = std::string(300, 'x');
  object.sentTime = 1234;
  const std::wstring folder = Current().folder + L"\\quarantine";
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  control_->SetProductVariable(L"quarantine", folder);
  const std::wstring path = control_->Quarantine()->StoreObject(object);
  ASSERT_FALSE(path.empty());
  // Ten values are compared; the eleventh, the store time, was cut out by Info(). The id comes
  // back as the caller wrote it, "1F", not with 16 digits.
  EXPECT_EQ((std::pair<std::wstring, long>{
                L"ListItemId=s:1F; szFileTitle=s:bad.exe; iObjStatus=i:3; VirusName=s:EICAR; Q&B: ObjSize=i:300; "
                L"szRestorePath=s:C:\\dir/sub\\bad.exe; szUser=s:alice; szDescription=s:; "
                L"Q&B: sz_LastCheckBaseDate=t:-1; SentToZQDate=t:1234",
                0}),
            Info(L"Quarantine", L"1F"));
  // The file goes first, because RemoveDirectoryW removes only an empty directory.
  EXPECT_TRUE(::DeleteFileW(path.c_str()));
  EXPECT_TRUE(::RemoveDirectoryW(folder.c_str()));
}

TEST_F(ThreatDetailsTest, AQuarantineItemWithoutItsObjectStillHasItsDetails) {
  // No object is stored under 0x99. Details are still given, with size 0, no user and sent time 0,
  // and the missing object is traced. Status 29 gives item status 4.
  AddEntry(4, 0x2, 29, 0x99);
  EXPECT_EQ((std::pair<std::wstring, long>{
                L"ListItemId=s:2; szFileTitle=s:bad.exe; iObjStatus=i:4; VirusName=s:EICAR; Q&B: ObjSize=i:0; "
                L"szRestorePath=s:C:\\dir/sub\\bad.exe; szUser=s:; szDescription=s:; "
                L"Q&B: sz_LastCheckBaseDate=t:-1; SentToZQDate=t:0",
                0}),
            Info(L"Backup", L"2"));
  EXPECT_TRUE(Traced("CON\tCNetworkListImpl::GetItemInfo -- Failed to get Object:"));
}

// The object's size is the quarantine's; when neither it nor the object's
// file can tell it, the agent gets an error, never a size of 0.
TEST_F(ThreatDetailsTest, AQuarantineItemWhoseSizeCannotBeHadRaises1195) {
  AddEntry(2, 0x1f, 4, 0x77);
  velda::testbed::QuarantinedObject object;
  object.qbObjectId = 0x77;
  object.bytes = std::string(300, 'x');
  const std::wstring folder = Current().folder + L"\\quarantine";
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  control_->SetProductVariable(L"quarantine", folder);
  const std::wstring path = control_->Quarantine()->StoreObject(object);
  // In this order: the link keeps the service once it has it.
  const struct {
    const char* what;
    const char* op;
  } kCases[] = {
      {"the quarantine service cannot be had", "tm.22"},
      {"the quarantine fails to answer", "qb.3"},
  };
  for (const auto& c : kCases) {
    control_->Fail(c.op, velda::Code(0x8000004Bu));
    // The output must stay unwritten, so the agent cannot take part of the details for a result.
    EXPECT_EQ((std::pair<std::wstring, long>{L"(untouched)", ZQSTDERR_PRODUCT_UNAVAILABLE}), Info(L"Quarantine", L"1F"))
        << c.what;
    control_->ClearFaults();
  }
  // With the faults cleared the same item gives its 300 bytes, so the errors above came from the
  // faults alone.
  EXPECT_NE(std::wstring::npos, Info(L"Quarantine", L"1F").first.find(L"Q&B: ObjSize=i:300;"));
  EXPECT_TRUE(::DeleteFileW(path.c_str()));
  EXPECT_TRUE(::RemoveDirectoryW(folder.c_str()));
}

// A threat's texts are copied into the record the details are built from;
// a copy that fails would pass the threat on without its name, detection or
// user, while a text the threat does not have is simply empty.
struct ThreatTextCase {
  const char* what;
  const wchar_t* list;
  const wchar_t* id;
  const char* op;  // the call that fails, null for none
  // Picks the text whose copy fails, as they are copied in the order object name, detection, user:
  // 0 is the object name, 1 the detection, 2 the user. With 3 all of them are copied before the
  // fault.
  int skip;
  velda::result_t answer;
  std::pair<std::wstring, long> details;
};
// Shared by every case in which a text cannot be copied: nothing written and error 1195, never
// details with one text left empty.
const std::pair<std::wstring, long> kNoDetails{L"(untouched)", ZQSTDERR_PRODUCT_UNAVAILABLE};
const ThreatTextCase kThreatTexts[] = {
    {"the object name's import fails", L"Quarantine", L"1F", "func.38.0a02700b", 0, velda::kErrUnspecified, kNoDetails},
    {"the detection's import fails", L"Quarantine", L"1F", "func.38.0a02700b", 1, velda::kErrUnspecified, kNoDetails},
    {"the user's import fails", L"Quarantine", L"1F", "func.38.0a02700b", 2, velda::kErrUnspecified, kNoDetails},
    {"an import answers success and does nothing", L"Quarantine", L"1F", "func.38.0a02700b", 0, velda::kOk, kNoDetails},
    {"the object name's string cannot grow", L"Quarantine", L"1F", "sys.53", 0, velda::kErrOutOfMemory, kNoDetails},
    {"the detection's string cannot grow", L"Backup", L"1F", "sys.53", 1, velda::kErrOutOfMemory, kNoDetails},
    {"a TIF item's object name", L"TIF", L"5", "func.38.0a02700b", 0, velda::kErrUnspecified, kNoDetails},
    {"all texts, and a failure after their copy changes none",
     L"Quarantine",
     L"1F",
     "sys.53",
     3,
     velda::kErrOutOfMemory,
     {L"ListItemId=s:1F; szFileTitle=s:bad.exe; iObjStatus=i:3; VirusName=s:EICAR; Q&B: ObjSize=i:0; "
      L"szRestorePath=s:C:\\dir\\bad.exe; szUser=s:alice; szDescription=s:; Q&B: sz_LastCheckBaseDate=t:-1; "
      L"SentToZQDate=t:0",
      0}},
    {"a threat without texts",
     L"Quarantine",
     L"2",
     nullptr,
     0,
     velda::kOk,
     {L"ListItemId=s:2; szFileTitle=s:; iObjStatus=i:3; VirusName=s:; Q&B: ObjSize=i:0; szRestorePath=s:; szUser=s:; "
      L"szDescription=s:; Q&B: sz_LastCheckBaseDate=t:-1; SentToZQDate=t:0",
      0}},
};

TEST_F(ThreatDetailsTest, AThreatTextThatCannotBeCopiedRaises1195AndAMissingOneIsEmpty) {
  for (const int32_t code : {1, 2, 4}) {
    velda::testbed::ThreatEntry named;
    // The "TIF" threat has its own id and status, since a "TIF" item with status 4 is refused.
    named.threatId = code == 1 ? 0x5 : 0x1f;
    named.status = code == 1 ? 10 : 4;
    named.qbObjectId = 0x77;
    named.detectName = "EICAR";
    named.objectName = L"C:\\dir\\bad.exe";
    // No object is stored under 0x77 in this test, so "alice" in the details can come only from
    // the threat itself.
    named.userName = L"alice";
    threats_->AddThreat(code, named);
  }
  velda::testbed::ThreatEntry bare;
  bare.threatId = 0x2;
  bare.status = 4;
  // Not 0, so that the threat without texts gets as far as its details instead of null params.
  bare.qbObjectId = 0x99;
  threats_->AddThreat(2, bare);
  for (const ThreatTextCase& c : kThreatTexts) {
    if (c.op != nullptr) control_->Fail(c.op, c.answer, c.skip);
    EXPECT_EQ(c.details, Info(c.list, c.id)) << c.what;
    control_->ClearFaults();
  }
}

TEST_F(ThreatDetailsTest, QAndBItemsThatCannotBeLoadedGiveNullParams) {
  AddEntry(2, 0x3, 4, 0);
  // Null params without an error are the answer for a threat whose qbObjectId is 0 and for an id
  // the list does not hold. An unknown list name leaves the output unwritten, also without an
  // error.
  EXPECT_EQ((std::pair<std::wstring, long>{L"(null)", 0}), Info(L"Quarantine", L"3"));
  EXPECT_TRUE(Traced("CON\tCNetworkListImpl::GetItemInfo -- threatInfo.m_qwQBObjectId == 0"));
  EXPECT_EQ((std::pair<std::wstring, long>{L"(null)", 0}), Info(L"Backup", L"1234"));
  EXPECT_EQ((std::pair<std::wstring, long>{L"(untouched)", 0}), Info(L"quarantine", L"3"));
}

TEST_F(ThreatDetailsTest, TifItemsHaveTenValuesOrFailWith1186) {
  // A "TIF" item gets details even with a qbObjectId of 0, unlike one of "Quarantine". It has no
  // sent time, so nine values are compared and the store time is the tenth.
  AddEntry(1, 0x5, 10, 0);
  // Status 4 is accepted in "Quarantine" but not here, and this entry has to fail on its status.
  AddEntry(1, 0x6, 4, 0);
  // The status is the accepted one, so only the kind can be the reason for refusing this item.
  AddEntry(1, 0x7, 10, 0, 0x10006);
  EXPECT_EQ((std::pair<std::wstring, long>{
                L"ListItemId=s:5; szFileTitle=s:bad.exe; iObjStatus=i:3; VirusName=s:EICAR; Q&B: ObjSize=i:0; "
                L"szRestorePath=s:C:\\dir/sub\\bad.exe; szUser=s:; szDescription=s:; "
                L"Q&B: sz_LastCheckBaseDate=t:-1",
                0}),
            Info(L"TIF", L"5"));
  EXPECT_EQ((std::pair<std::wstring, long>{L"(untouched)", ZQSTDERR_OBJECT_NOT_FOUND}), Info(L"TIF", L"6"));
  EXPECT_TRUE(Traced("CON\tCNetworkListImpl::GetItemInfo -- TIF status incorrect"));
  EXPECT_EQ((std::pair<std::wstring, long>{L"(untouched)", ZQSTDERR_OBJECT_NOT_FOUND}), Info(L"TIF", L"7"));
  EXPECT_TRUE(Traced("CON\tCNetworkListImpl::GetItemInfo -- Skipped unprocessed phishing object info for TIF"));
}

TEST_F(ThreatDetailsTest, AThreatManagerFailureReachesTheAgentAs1195) {
  AddEntry(2, 0x8, 4, 5);
  // The same fault that makes a delete fail with 1182 gives 1195 when details are asked for, so
  // the agent can tell an unavailable product from a missing item, which is 1186 or null params.
  control_->Fail("locator.3", velda::Code(0x8000004Cu));
  EXPECT_EQ((std::pair<std::wstring, long>{L"(untouched)", ZQSTDERR_PRODUCT_UNAVAILABLE}), Info(L"Quarantine", L"8"));
}

}  // namespace
}  // namespace qvr::test

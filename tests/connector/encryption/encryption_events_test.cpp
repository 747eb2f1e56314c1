// The encryption events reaching the agent: the full-disk and file-level
// audit events, the three encryption receivers (escrow data changed, disk
// accounts changed, the errors storage's changes with the hold-back rule
// and the 12-hour rule on the stepped clock), and the "DataProtectionErrors"
// pages and items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/records/encryption_audit_records.h"
#include "common/sdk_ptr.h"
#include "connector/encryption/fde_helpers.h"
#include "connector/encryption/fle_helpers.h"
#include "connector/events/receiver_barrier.h"
#include "sdk/agent/zqpar.h"
#include "sdk/product/encryption_services.h"
#include "testbed/velda/product/payload_records.h"
#include "tests/connector/network_lists/receivers_fixture.h"
#include "tests/support/test_env.h"

namespace {

using qvr::test::Published;

// Times here count 100 ns steps. The product counts from 1582-10-15, FILETIME from 1601 and Unix
// time from 1970, so a product time for the Unix epoch is the sum of the first two constants. An
// hour is 3600 * 10,000,000 steps.
constexpr uint64_t kGregorianToFileTime = 5748192000000000ull;
constexpr uint64_t kFileTimeToUnix = 116444736000000000ull;
constexpr uint64_t kPerHour = 36000000000ull;

// The stepped clock's "now" as a product time (since 1582-10-15).
uint64_t ProductNow() {
  // FILETIME holds two 32-bit halves, so they are joined into one 64-bit number before the offset
  // is added.
  FILETIME now;
  qvr::test::Current().clock->SystemTimeAsFileTime(&now);
  return ((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) + kGregorianToFileTime;
}

// Runs the audit helpers against a recording notifier and the simulated product's trace. bound_ is
// a member, so it is constructed before SetUp asks for the control, and clearing the trace there
// keeps start-up lines out of the exact comparisons below.
class AuditEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_ = VdTestControl();
    framework_->ClearTraceLines();
  }
  // Keeps the order of the calls, so a comparison with a list checks the sequence as well as the
  // set of operations.
  std::vector<std::string> Operations() {
    std::vector<std::string> operations;
    for (const auto& call : notifier_.Calls()) operations.push_back(call.operation);
    return operations;
  }
  // A call without a params object reads as "(none)", while an object with no values reads as an
  // empty text, so the tests can tell the two apart.
  std::vector<Published> Events() {
    std::vector<Published> events;
    for (const auto& call : notifier_.CallsOf("PublishEvent"))
      events.push_back({call.text, call.params ? qvr::test::ParamsText(call.params.get()) : L"(none)"});
    return events;
  }
  std::vector<std::string> TraceTexts() { return qvr::test::TraceTexts(framework_); }

  qvr::test::BoundFramework bound_;
  velda::testbed::Control* framework_ = nullptr;
  qvr::testbed::agent::RecordingNotifier notifier_;
};

// The product's own records as the dispatcher hands them over.
velda::testbed::cFdeAuditEventRecord FdeEvent(int32_t type, uint32_t kind, const wchar_t* hardwareId) {
  velda::testbed::cFdeAuditEventRecord event;
  event.operation = type;
  event.deviceKind = kind;
  event.hardwareId = hardwareId;
  return event;
}

// Device kind 2 leads to the host notice alone. Kind 1 with type 16 or 24 adds the published
// device event, and types 0, 7, 20 and 25 lead to nothing even for kind 1.
TEST_F(AuditEventTest, FullDiskTypesAndDeviceKinds) {
  struct Case {
    int32_t type;
    uint32_t kind;
    std::vector<std::string> operations;
  };
  const std::vector<std::string> host{"ApplicationPropertiesChange"};
  const std::vector<std::string> both{"ApplicationPropertiesChange", "PublishEvent"};
  const Case kCases[] = {{1, 2, host},  {2, 2, host},  {3, 2, host},  {4, 2, host},  {5, 2, host},  {6, 2, host},
                         {15, 2, host}, {16, 2, host}, {17, 2, host}, {23, 2, host}, {24, 2, host}, {16, 1, both},
                         {24, 1, both}, {7, 1, {}},    {20, 1, {}},   {0, 1, {}},    {25, 1, {}}};
  for (const Case& c : kCases) {
    // The notifier keeps adding to its list, so without this each case would also see the calls of
    // the one before.
    notifier_.Clear();
    velda::testbed::cFdeAuditEventRecord event = FdeEvent(c.type, c.kind, L"USB\\VID_1");
    fde_helpers::processAuditEvent(&event, &notifier_);
    EXPECT_EQ(c.operations, Operations()) << c.type << " " << c.kind;
  }
}

// Type 16 with kind 1 takes both paths. The host notice is traced before the device notice, and
// the hardware id becomes the item id in the "Device Control" list.
TEST_F(AuditEventTest, AFullDiskRemovableEventModifiesTheDevicesItem) {
  velda::testbed::cFdeAuditEventRecord event = FdeEvent(16, 1, L"USB\\VID_1&PID_2");
  fde_helpers::processAuditEvent(&event, &notifier_);
  EXPECT_EQ(
      (std::vector<Published>{{L"NLST: ItemModified", L"ListName=s:Device Control; ListItemId=s:USB\\VID_1&PID_2"}}),
      Events());
  const auto changes = notifier_.CallsOf("ApplicationPropertiesChange");
  ASSERT_EQ(1u, changes.size());
  EXPECT_TRUE(changes[0].hasTime);
  EXPECT_EQ((std::vector<std::string>{
                "500 CON\t[FDE] [fde_helpers::notifyHostStatusChanged] The host status was changed: EventType:[16]",
                "500 CON\t[FDE] [fde_helpers::notifyRemovableStatusChanged] The device status was changed: "
                "HWID:[USB\\VID_1&PID_2], EventType:[16]"}),
            TraceTexts());
}

// The records are picked to reach all four notice functions: the one full-disk event needs both
// notices, while the file-level types 1 and 201 need one each. A null notifier must end in a trace
// line, not in a crash.
TEST_F(AuditEventTest, WithoutANotifierTheNoticesAreTracedAndDropped) {
  velda::testbed::cFdeAuditEventRecord fde = FdeEvent(16, 1, L"X");
  fde_helpers::processAuditEvent(&fde, nullptr);
  velda::testbed::cFleAuditEventRecord fle;
  fle.operation = 1;
  fle_helpers::processAuditEvent(&fle, nullptr);
  fle.operation = 201;
  fle_helpers::processAuditEvent(&fle, nullptr);
  EXPECT_EQ(
      (std::vector<std::string>{"500 CON\t[FDE] [fde_helpers::notifyHostStatusChanged] Notifier is invalid",
                                "500 CON\t[FDE] [fde_helpers::notifyRemovableStatusChanged] Notifier is invalid",
                                "500 CON\t[FLE] [fle_helpers::notifyHostStatusChanged] Notifier is invalid",
                                "500 CON\t[FLE] [fle_helpers::notifyRemovableStatusChanged] Notifier is invalid"}),
      TraceTexts());
}

// The cases sit on the edges of two ranges: 1 and 4 change the application properties, 201 and 204
// publish a device event, and the neighbours 0, 5, 200 and 205 do nothing.
TEST_F(AuditEventTest, FileLevelTypes) {
  struct Case {
    int32_t type;
    std::vector<std::string> operations;
  };
  const Case kCases[] = {{1, {"ApplicationPropertiesChange"}},
                         {4, {"ApplicationPropertiesChange"}},
                         {201, {"PublishEvent"}},
                         {204, {"PublishEvent"}},
                         {5, {}},
                         {200, {}},
                         {205, {}},
                         {0, {}}};
  for (const Case& c : kCases) {
    notifier_.Clear();
    velda::testbed::cFleAuditEventRecord event;
    event.operation = c.type;
    event.hardwareId = L"USB\\9";
    fle_helpers::processAuditEvent(&event, &notifier_);
    EXPECT_EQ(c.operations, Operations()) << c.type;
  }
  // The loop has left calls and trace lines behind, and the checks below compare whole lists.
  notifier_.Clear();
  framework_->ClearTraceLines();
  velda::testbed::cFleAuditEventRecord event;
  event.operation = 203;
  event.hardwareId = L"USB\\9";
  fle_helpers::processAuditEvent(&event, &notifier_);
  EXPECT_EQ((std::vector<Published>{{L"NLST: ItemModified", L"ListName=s:Device Control; ListItemId=s:USB\\9"}}),
            Events());
  EXPECT_EQ((std::vector<std::string>{"500 CON\t[FLE] [fle_helpers::notifyRemovableStatusChanged] The device status "
                                      "was changed: HWID:[USB\\9], EventType:[203]"}),
            TraceTexts());
}

// Operation 1 is meaningful to both helpers, so a record read as the wrong type would cause a
// notice. The empty list therefore shows that the record's type is checked before its fields are
// used, and that a null record is accepted and ignored.
TEST_F(AuditEventTest, ARecordOfAnotherTypeIsIgnored) {
  velda::testbed::cFdeAuditEventRecord fde = FdeEvent(1, 1, L"X");
  velda::testbed::cFleAuditEventRecord fle;
  fle.operation = 1;
  fle_helpers::processAuditEvent(&fde, &notifier_);
  fde_helpers::processAuditEvent(&fle, &notifier_);
  fde_helpers::processAuditEvent(nullptr, &notifier_);
  EXPECT_TRUE(Operations().empty());
}

class FdeInfoReceiverTest : public qvr::test::ReceiverTest<FdeInfoProviderEventReceiver> {};

// The params text is empty and not "(none)": the event carries a params object that holds no
// values.
TEST_F(FdeInfoReceiverTest, AChangeIsPublishedWithAnEmptyParams) {
  EXPECT_EQ(ruk::sOk, receiver_->OnChange());
  EXPECT_EQ((std::vector<Published>{{L"EV_ENCRYPTION_INFO_MODIFIED", L""}}), Events());
  EXPECT_TRUE(notifier_.CallsOf("PublishEvent")[0].hasTime);
  EXPECT_EQ((std::vector<std::string>{"400 CON\tFdeInfoProviderEventReceiver::OnChange. Called"}), TraceTexts());
}

// A missing notifier is reported to the caller as an error code, unlike in the audit helpers
// above, which trace it and return.
TEST_F(FdeInfoReceiverTest, WithoutANotifierNothingIsPublished) {
  receiver_->SetNotifier(nullptr);
  EXPECT_EQ(static_cast<ruk::result_t>(0x8000006Bu), receiver_->OnChange());
  EXPECT_TRUE(Events().empty());
}

// The exception thrown by the notifier is turned into a result code inside the receiver, so the
// caller of OnChange does not have to catch anything.
TEST_F(FdeInfoReceiverTest, TheAgentsRefusalStopsAtTheReceiver) {
  notifier_.ThrowFromSlot(8, 1182);
  EXPECT_EQ(connector_helpers::kPublishFailed, receiver_->OnChange());
}

class FdeServiceReceiverTest : public qvr::test::ReceiverTest<FdeServiceProviderEventsReciever> {};

// A change of accounts is announced as one changed task setting, "DiskAccounts", and not as a
// published event. It leaves no trace line.
TEST_F(FdeServiceReceiverTest, ChangedAccountsChangeTheDiskAccountsTasks) {
  EXPECT_EQ(ruk::sOk, receiver_->OnDiskAccountsChanged());
  const auto calls = notifier_.CallsOf("TasksSettingsChange");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(std::vector<std::wstring>{L"DiskAccounts"}, calls[0].names);
  EXPECT_EQ(1, calls[0].count);
  EXPECT_TRUE(TraceTexts().empty());

  // The second half repeats the call on the same receiver with its notifier taken away, so the
  // earlier record has to be cleared first to show that nothing new arrives.
  notifier_.Clear();
  receiver_->SetNotifier(nullptr);
  EXPECT_EQ(static_cast<ruk::result_t>(0x8000006Bu), receiver_->OnDiskAccountsChanged());
  EXPECT_TRUE(notifier_.Calls().empty());
}

// Drives the errors receiver and collects the operations in call order, because an error of type
// 12 makes two calls whose order matters.
class ErrorsReceiverTest : public qvr::test::ReceiverTest<FileEncryption::EncryptionErrorsStorageEventsReciever> {
 protected:
  // By default the error has an empty hold-back text, so it may be published, and the clock's
  // present time, so one of type 12 is not yet due.
  FileEncryption::EncryptionError Error(const wchar_t* id, int32_t type, const wchar_t* holdBack = L"") {
    FileEncryption::EncryptionError error;
    error.id = id;
    error.errorType = type;
    error.holdBack = holdBack;
    error.time = ProductNow();
    return error;
  }
  std::vector<std::string> Operations() {
    std::vector<std::string> operations;
    for (const auto& call : notifier_.Calls()) operations.push_back(call.operation);
    return operations;
  }
};

// The same error is added twice. With an empty hold-back text it is published; with "later" it is
// traced and dropped. Both calls return success, so the result does not tell the storage whether
// the agent was informed.
TEST_F(ErrorsReceiverTest, AShownErrorIsPublishedAtOnce) {
  EXPECT_EQ(ruk::sOk, receiver_->OnErrorAdded(Error(L"E1", 1)));
  EXPECT_EQ((std::vector<Published>{{L"NLST: ItemAdded", L"ListName=s:DataProtectionErrors; ListItemId=s:E1"}}),
            Events());
  EXPECT_EQ((std::vector<std::string>{"400 CON\t[FLE] [OnErrorAdded] Submitted new error with ID:[E1]"}), TraceTexts());

  notifier_.Clear();
  framework_->ClearTraceLines();
  EXPECT_EQ(ruk::sOk, receiver_->OnErrorAdded(Error(L"E1", 1, L"later")));
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ((std::vector<std::string>{"500 CON\t[FLE] [OnErrorAdded] Error 'E1' should not be published yet"}),
            TraceTexts());
}

// Adding and changing are published for types 0, 1 and 2, while 3, 11, 13 and -1 are dropped with
// a success code. Removal goes by neither rule: it is published even for an unlisted type with a
// hold-back text, so that the agent can drop the item.
TEST_F(ErrorsReceiverTest, TheTypesThatArePublished) {
  struct Case {
    int32_t type;
    bool published;
  };
  const Case kCases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {11, false}, {13, false}, {-1, false}};
  for (const Case& c : kCases) {
    notifier_.Clear();
    EXPECT_EQ(ruk::sOk, receiver_->OnErrorAdded(Error(L"E", c.type)));
    EXPECT_EQ(ruk::sOk, receiver_->OnErrorModified(Error(L"E", c.type)));
    // Two events are one for the addition and one for the change. The removal comes after this
    // count, which is why the last check looks at the end of the list.
    EXPECT_EQ(c.published ? 2u : 0u, Events().size()) << c.type;
    EXPECT_EQ(ruk::sOk, receiver_->OnErrorRemoved(Error(L"E", c.type, L"held")));
    ASSERT_FALSE(Events().empty());
    EXPECT_EQ((Published{L"NLST: ItemDeleted", L"ListName=s:DataProtectionErrors; ListItemId=s:E"}), Events().back());
  }
}

// Type 12 waits 12 hours from the error's time, read through the stepped
// clock, and then also changes the application properties.
TEST_F(ErrorsReceiverTest, TypeTwelveWaitsTwelveHours) {
  FileEncryption::EncryptionError error = Error(L"E12", 12);
  // The time is fixed once, and the clock then moves away from it. At 11 hours the addition is
  // held back with a success code and makes no call at all.
  error.time = ProductNow() - 11 * kPerHour;
  EXPECT_EQ(ruk::sOk, receiver_->OnErrorAdded(error));
  EXPECT_TRUE(notifier_.Calls().empty());
  EXPECT_FALSE(fle_helpers::isErrorDue(error));

  // The clock steps in milliseconds. This stops one short of twelve hours and the error is still
  // not due; the next single step makes it exactly twelve, which counts as due.
  qvr::test::Current().clock->Advance(3600 * 1000 - 1);
  EXPECT_FALSE(fle_helpers::isErrorDue(error));
  qvr::test::Current().clock->Advance(1);
  EXPECT_TRUE(fle_helpers::isErrorDue(error));
  framework_->ClearTraceLines();
  EXPECT_EQ(ruk::sOk, receiver_->OnErrorModified(error));
  // The item is published before the application properties change. The trace lines follow the
  // same order, and the second one names the type as its reason.
  EXPECT_EQ((std::vector<std::string>{"PublishEvent", "ApplicationPropertiesChange"}), Operations());
  EXPECT_EQ((std::vector<Published>{{L"NLST: ItemModified", L"ListName=s:DataProtectionErrors; ListItemId=s:E12"}}),
            Events());
  EXPECT_EQ((std::vector<std::string>{
                "400 CON\t[FLE] [OnErrorModified] Updated error with ID:[E12]",
                "400 CON\t[FLE] [HostStatusChanged] Application properties change sent (Reason: '12')"}),
            TraceTexts());
}

// The error carries the present time, so it is not due, yet its removal is published and the
// properties change. The 12-hour wait applies to news of an error and not to its withdrawal.
TEST_F(ErrorsReceiverTest, TheRemovalOfTypeTwelveAlsoChangesTheProperties) {
  EXPECT_EQ(ruk::sOk, receiver_->OnErrorRemoved(Error(L"E12", 12)));
  EXPECT_EQ((std::vector<std::string>{"PublishEvent", "ApplicationPropertiesChange"}), Operations());
  EXPECT_EQ((std::vector<std::string>{
                "400 CON\t[FLE] [OnErrorRemoved] Removed error with ID:[E12]",
                "400 CON\t[FLE] [HostStatusChanged] Application properties change sent (Reason: '12')"}),
            TraceTexts());
}

TEST_F(ErrorsReceiverTest, WithoutANotifierNothingIsPublished) {
  receiver_->SetNotifier(nullptr);
  // The three handlers share one signature, so a list of member pointers can run the same check on
  // each of them.
  for (auto op : {&FileEncryption::EncryptionErrorsStorageEventsReciever::OnErrorAdded,
                  &FileEncryption::EncryptionErrorsStorageEventsReciever::OnErrorModified,
                  &FileEncryption::EncryptionErrorsStorageEventsReciever::OnErrorRemoved})
    EXPECT_EQ(static_cast<ruk::result_t>(0x8000006Bu), ((*receiver_).*op)(Error(L"E", 1)));
  EXPECT_TRUE(notifier_.Calls().empty());
}

// As with the other receivers, a throw while publishing comes back as a result code and does not
// reach the errors storage.
TEST_F(ErrorsReceiverTest, TheAgentsRefusalStopsAtTheReceiver) {
  notifier_.ThrowFromSlot(8, 1182);
  EXPECT_EQ(connector_helpers::kPublishFailed, receiver_->OnErrorAdded(Error(L"E", 1)));
}

// Reuses the trace and notifier set-up for the calls that read stored errors, filling the
// simulated product's storage in place of sending it events.
class ErrorsListTest : public AuditEventTest {
 protected:
  velda::testbed::EncryptionControl* Encryption() { return framework_->Encryption(); }
  // Ids are numbered from ERR0, so a page's start position can be read straight from the ids it
  // returns.
  void AddErrors(int n) {
    for (int i = 0; i < n; ++i) {
      velda::testbed::EncryptionErrorEntry e;
      e.id = L"ERR" + std::to_wstring(i);
      e.actionType = 1;
      Encryption()->SetFleError(e);
    }
  }
};

// With five errors, start 1 and count 3 give ERR1 to ERR3, and the old entry is gone because the
// page replaces the list. A count of 0 is not an empty page: it asks for everything from the start
// position, here all five.
TEST_F(ErrorsListTest, APageReplacesTheOutput) {
  AddErrors(5);
  std::vector<std::wstring> ids{L"old"};
  fle_helpers::getEncryptionErrorsList(1, 3, ids);
  EXPECT_EQ((std::vector<std::wstring>{L"ERR1", L"ERR2", L"ERR3"}), ids);
  EXPECT_EQ((std::vector<std::string>{
                "500 CON\t[FLE] [fle_helpers::getEncryptionErrorsList] Got 3 error(s) from position 1 (3 requested)"}),
            TraceTexts());
  fle_helpers::getEncryptionErrorsList(0, 0, ids);
  EXPECT_EQ(5u, ids.size());
}

// The four calls fail at different points: a negative start, a negative count, the storage's own
// listing, and the lookup of the storage service. The same list goes through all of them, so one
// comparison at the end shows that none of them cleared or filled it.
TEST_F(ErrorsListTest, ABadPageOrAFailedStorageLeavesTheOutput) {
  AddErrors(2);
  const std::vector<std::wstring> before{L"keep"};
  std::vector<std::wstring> ids = before;
  fle_helpers::getEncryptionErrorsList(-1, 3, ids);
  fle_helpers::getEncryptionErrorsList(0, -2, ids);
  // The two forced failures use different codes, so the trace shows which step each message came
  // from.
  framework_->Fail("errors.3", velda::Code(0x80000063u));
  fle_helpers::getEncryptionErrorsList(0, 2, ids);
  framework_->Fail("locator.3", velda::Code(0x8000004Cu));
  fle_helpers::getEncryptionErrorsList(0, 2, ids);
  EXPECT_EQ(before, ids);
  EXPECT_EQ((std::vector<std::string>{
                "300 CON\t[FLE] [fle_helpers::getEncryptionErrorsList] Invalid params: start = -1, count = 3",
                "300 CON\t[FLE] [fle_helpers::getEncryptionErrorsList] Invalid params: start = 0, count = -2",
                "300 CON\t[FLE] [fle_helpers::getEncryptionErrorsList] Can't ger errors ids: 0x80000063",
                "300 CON\t[FLE] [fle_helpers::getEncryptionErrorsList] Can't obtain errors storage interface: "
                "0x8000004c"}),
            TraceTexts());
}

struct ItemCase {
  int32_t actionType;
  const wchar_t* params;
};

TEST_F(ErrorsListTest, AnErrorsItemValues) {
  // The head is written before the action type is converted and the tail after it, which is why
  // they are kept apart. Actions 1 and 3 both give operation type 0, and action 2 gives 1.
  const std::wstring head = L"ListName=s:DataProtectionErrors; ErrorId=s:E7; Time=t:1";
  const std::wstring tail = L"; Location=s:C:\\f.doc; Description=s:cannot; RuleDescription=s:rule 1";
  const std::wstring kExpected[] = {
      head + L"; OperationType=i:0" + tail,  // 1
      head + L"; OperationType=i:1" + tail,  // 2
      head + L"; OperationType=i:0" + tail,  // 3
      head,                                  // 4: stops after the time
  };
  // Each round stores the entry under the same id with another action type. The expected texts
  // start at action 1, hence the index of action - 1.
  for (int32_t action = 1; action <= 4; ++action) {
    velda::testbed::EncryptionErrorEntry e;
    e.id = L"E7";
    // One second after the Unix epoch, written as a product time: 10,000,000 steps of 100 ns. It
    // comes out as "Time=t:1".
    e.time = kGregorianToFileTime + kFileTimeToUnix + 10000000;
    e.actionType = action;
    e.location = L"C:\\f.doc";
    e.description = L"cannot";
    e.ruleDescription = L"rule 1";
    Encryption()->SetFleError(e);
    SdkPtr<ZQPAR::Params> params;
    ZQPAR_CreateParams(params.Receive());
    framework_->ClearTraceLines();
    fle_helpers::fillEncryptionErrorParams(params.get(), L"E7");
    // For action 4 the conversion throws after the list name, id and time are in place. The helper
    // catches it and traces it, and the values already written stay, so the caller receives a
    // partly filled object.
    EXPECT_EQ(kExpected[action - 1], qvr::test::ParamsText(params.get())) << action;
    // The empty check keeps back() from being called on an empty vector, which would be undefined.
    const std::string last = TraceTexts().empty() ? "" : TraceTexts().back();
    EXPECT_EQ(action < 4 ? "500 CON\t[FLE] [fle_helpers::fillEncryptionErrorParams] Added info for error ID:[E7]"
                         : "300 CON\t[FLE] [fle_helpers::fillEncryptionErrorParams] Can't convert error record: "
                           "Exception occurred at connector/encryption/fle_helpers(128): Unsupported action type: 4",
              last);
  }
}

// The lookup comes before any value is written, so an unknown id leaves the object empty, without
// even the list name.
TEST_F(ErrorsListTest, AnUnknownErrorLeavesTheParams) {
  SdkPtr<ZQPAR::Params> params;
  ZQPAR_CreateParams(params.Receive());
  fle_helpers::fillEncryptionErrorParams(params.get(), L"NONE");
  EXPECT_EQ(L"", qvr::test::ParamsText(params.get()));
  EXPECT_EQ((std::vector<std::string>{"300 CON\t[FLE] [fle_helpers::fillEncryptionErrorParams] Can't get error with "
                                      "ID:[NONE], error code = 0x8000004c"}),
            TraceTexts());
}

// The time when it lies between 1970 and 2038; 0 (unknown) for any other,
// never a wrapped quotient.
TEST_F(ErrorsListTest, TheErrorTimeIsKeptInsideTheAgentsRange) {
  // The cases stand on both sides of each limit. The largest time kept is 0x7FFFFFFF = 2147483647
  // seconds, and one second more gives 0. The second case would wrap to a huge number if the base
  // were subtracted unchecked. The epoch itself also gives 0, so the output does not tell it from
  // an unknown time.
  const struct {
    uint64_t time;
    const wchar_t* text;
  } kTimes[] = {
      {0, L"t:0"},                                                  // the product does not know it
      {kGregorianToFileTime - 1, L"t:0"},                           // before 1601
      {kGregorianToFileTime + kFileTimeToUnix - 10000000, L"t:0"},  // a second before 1970
      {kGregorianToFileTime + kFileTimeToUnix, L"t:0"},             // the epoch
      {kGregorianToFileTime + kFileTimeToUnix + 20000000, L"t:2"},  // two seconds after it
      {kGregorianToFileTime + kFileTimeToUnix + 0x7FFFFFFFull * 10000000, L"t:2147483647"},
      {kGregorianToFileTime + kFileTimeToUnix + 0x80000000ull * 10000000, L"t:0"},  // past 2038
      {~0ull, L"t:0"},
  };
  for (const auto& c : kTimes) {
    velda::testbed::EncryptionErrorEntry e;
    e.id = L"E0";
    e.time = c.time;
    e.actionType = 2;
    Encryption()->SetFleError(e);
    SdkPtr<ZQPAR::Params> params;
    ZQPAR_CreateParams(params.Receive());
    fle_helpers::fillEncryptionErrorParams(params.get(), L"E0");
    // An out-of-range time does not stop the conversion: the fields after it are still written,
    // and texts that were not set appear as empty values.
    EXPECT_EQ(std::wstring(L"ListName=s:DataProtectionErrors; ErrorId=s:E0; Time=") + c.text +
                  L"; OperationType=i:1; Location=s:; Description=s:; RuleDescription=s:",
              qvr::test::ParamsText(params.get()))
        << c.time;
  }
}

}  // namespace

// The simulated Task Manager driven through its slots as the connector calls
// them: profiles, services, the queue, messages, handler lists, its life.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "common/records/message_records.h"
#include "common/records/product_settings_records.h"
#include "common/records/profile_records.h"
#include "sdk/product/quarantine_service.h"
#include "testbed/velda/product/quarantine_control.h"
#include "tests/testbed_product/product_test_support.h"

namespace {

using qvr::test::ProductTest;
using velda::testbed::ProductProfile;

// A record text may return null from c_str(), and building a std::wstring from null is undefined.
// Null and empty both come out as an empty string, so a test cannot tell them apart through this
// helper.
std::wstring Text(const cRecString& text) { return text.c_str() ? text.c_str() : L""; }

class TaskManagerTest : public ProductTest {};

// The size pointer that marks a record payload.
uint32_t* RecordSize() { return reinterpret_cast<uint32_t*>(velda::kMessageRecordSize); }

TEST_F(TaskManagerTest, TheWholeTreeHoldsProductProtectionAndTheTasksInTheirStates) {
  ProductProfile task;
  task.name = L"Scan_My_Computer";
  task.type = L"odsscan";
  task.state = 0x4000F0;
  task.lastError = 0x80027006u;
  task.flags = 0x11;
  product_->SetProfile(task);
  // Copies the type, state and error of the task and changes just the name and parent, so the
  // parent name alone decides where the profile lands in the tree.
  ProductProfile child = task;
  child.name = L"Child";
  child.parent = L"Scan_My_Computer";
  product_->SetProfile(child);

  cProfileEx tree(0);
  // A null name asks for the whole tree. The record itself is then the nameless root, and the
  // top-level profiles are its children.
  ASSERT_EQ(velda::kOk, Tm()->GetProfileInfo(nullptr, &tree));
  // "Product", "Protection" and the scan task. "Child" is not counted here because it hangs below
  // its parent.
  ASSERT_EQ(3u, tree.profiles.list.size());
  EXPECT_EQ(L"Product", Text(tree.profiles.list[0]->name));
  const cProfileEx& protection = *tree.profiles.list[1].get();
  EXPECT_EQ(L"Protection", Text(protection.name));
  EXPECT_EQ(0x300031u, protection.state);
  ASSERT_EQ(2u, protection.profiles.list.size());
  EXPECT_EQ(L"FileProtection", Text(protection.profiles.list[0]->name));
  EXPECT_EQ(L"WebProtection", Text(protection.profiles.list[1]->name));
  const cProfileEx& scan = *tree.profiles.list[2].get();
  EXPECT_EQ(L"Scan_My_Computer", Text(scan.name));
  EXPECT_EQ(L"odsscan", Text(scan.type));
  EXPECT_EQ(0x4000F0u, scan.state);
  EXPECT_EQ(0x80027006u, scan.lastError);
  EXPECT_EQ(0x11u, scan.flags);
  EXPECT_EQ(0u, scan.notATask);
  ASSERT_EQ(1u, scan.profiles.list.size());
  EXPECT_EQ(L"Child", Text(scan.profiles.list[0]->name));
  // The whole tree, nested profiles included, came from a single call of slot 2.
  EXPECT_EQ(1u, control_->CallCount("tm.2"));
}

struct ReadCase {
  const char* name;
  velda::result_t result;
};
// Both built-in profiles are readable by name; the last row is the failing case.
const ReadCase kReads[] = {
    {"Protection", velda::kOk},
    {"Product", velda::kOk},
    {"NoSuchProfile", velda::kErrNotFound},
};

TEST_F(TaskManagerTest, ANamedReadFillsThatProfileOrFailsWithTheRecordUntouched) {
  for (const ReadCase& c : kReads) {
    cProfile profile(1);
    // A marker value: a failed read must leave 77 in place, while a successful one overwrites it
    // with 0x300031.
    profile.state = 77;
    EXPECT_EQ(c.result, Tm()->GetProfileInfo(c.name, &profile)) << c.name;
    if (velda::Failed(c.result)) {
      EXPECT_EQ(77u, profile.state) << c.name;
      EXPECT_TRUE(profile.name.empty()) << c.name;
    } else {
      EXPECT_EQ(0x300031u, profile.state) << c.name;
    }
  }
  // The name exists, so the refusal is about the record: one that is not a profile type is turned
  // down as unsupported, not as missing.
  cTaskSettings notAProfile;
  EXPECT_EQ(velda::kErrNotSupported, Tm()->GetProfileInfo("Protection", &notAProfile));
}

TEST_F(TaskManagerTest, TheProductProfileCarriesTheReadyBitInItsSettings) {
  for (bool ready : {true, false}) {
    product_->SetReady(ready);
    cProfile profile(1);
    ASSERT_EQ(velda::kOk, Tm()->GetProfileInfo("Product", &profile));
    ASSERT_TRUE(profile.cfg.settings);
    // The settings are held through a base type. The type check has to pass before the static cast
    // below, which checks nothing itself.
    ASSERT_TRUE(profile.cfg.settings->IsBasedOn(cBLSettings::eSerId));
    // The flag is inverted: a ready product reports 0 and one that is not ready reports 1.
    EXPECT_EQ(ready ? 0u : 1u, static_cast<cBLSettings*>(profile.cfg.settings.get())->readyFlags) << ready;
  }
}

TEST_F(TaskManagerTest, WritesAddsAndDeletesAreRecordedAndChangeTheTree) {
  cProfile added;
  added.name = "NewTask";
  added.type = "updater";
  added.state = 0x10;
  EXPECT_EQ(velda::kOk, Tm()->AddProfile(0, &added, 0, proxy_));
  // The name is already in the table, so a second add is refused instead of replacing the profile.
  EXPECT_EQ(velda::kErrInvalidState, Tm()->AddProfile(0, &added, 0, proxy_));
  EXPECT_EQ(velda::kOk, Tm()->SetProfileInfo("NewTask", &added, proxy_, 0));
  EXPECT_EQ(velda::kOk, Tm()->DeleteProfile("NewTask", proxy_));
  // The profile went with the first delete, so the same name is now unknown.
  EXPECT_EQ(velda::kErrNotFound, Tm()->DeleteProfile("NewTask", proxy_));

  // Refused attempts are recorded as well: two adds, one write and two deletes give five entries,
  // though one add and one delete failed.
  const auto writes = product_->ProfileWrites();
  ASSERT_EQ(5u, writes.size());
  // In call order: 9 is AddProfile, 3 is SetProfileInfo and 6 is DeleteProfile.
  const int slots[] = {9, 9, 3, 6, 6};
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(slots[i], writes[i].slot) << i;
    EXPECT_EQ(L"NewTask", writes[i].name) << i;
    EXPECT_EQ(proxy_, writes[i].requester) << i;
  }
  EXPECT_EQ(cProfile::eSerId, writes[0].serid);
  // The built-in profiles remain: "Product", "Protection" and the two children of "Protection".
  // This list is flat, unlike the tree, so children count too.
  EXPECT_EQ(4u, product_->Profiles().size());
}

// The table keeps whatever name and parent it is given; the tree still
// ends, showing such a profile as a leaf where it is met, and deleting it
// takes nothing else along (an empty parent is the top level).
TEST_F(TaskManagerTest, ANamelessOrSelfParentedProfileIsReadAsALeafAndDeletedAlone) {
  struct Case {
    const char* name;
    const char* parent;
    size_t topLevel;       // "Product" and "Protection" included
    size_t namedChildren;  // of a read by the odd profile's name
  };
  // The nameless profile sits at the top level beside the two built-in ones, giving 3, and reading
  // by an empty name lists that same level, again 3. "Loop" is its own parent, so no path from the
  // top reaches it and the top level stays at 2; reading it by name finds one child, itself.
  const Case cases[] = {{"", "", 3, 3}, {"Loop", "Loop", 2, 1}};
  for (const Case& c : cases) {
    // Widens character by character, which is correct for the plain ASCII names used here.
    const std::wstring name(c.name, c.name + std::strlen(c.name));
    ProductProfile odd;
    odd.name = name;
    odd.parent = std::wstring(c.parent, c.parent + std::strlen(c.parent));
    odd.type = L"ods";
    product_->SetProfile(odd);
    cProfileEx tree(0);
    ASSERT_EQ(velda::kOk, Tm()->GetProfileInfo(nullptr, &tree)) << "'" << c.name << "'";
    EXPECT_EQ(c.topLevel, tree.profiles.list.size()) << "'" << c.name << "'";
    cProfileEx named(0);
    ASSERT_EQ(velda::kOk, Tm()->GetProfileInfo(c.name, &named)) << "'" << c.name << "'";
    ASSERT_EQ(c.namedChildren, named.profiles.list.size()) << "'" << c.name << "'";
    // The odd profile comes last in both cases: after the two built-in ones when it is nameless,
    // and as the sole child when it is "Loop".
    const cProfileEx& itself = *named.profiles.list[named.profiles.list.size() - 1].get();
    EXPECT_EQ(name, Text(itself.name)) << "'" << c.name << "'";
    // Shown without children, which is what ends the walk for a profile that is its own parent.
    EXPECT_TRUE(itself.profiles.list.empty()) << "'" << c.name << "'";
    EXPECT_EQ(velda::kOk, Tm()->DeleteProfile(c.name, proxy_)) << "'" << c.name << "'";
    cProfileEx after(0);
    ASSERT_EQ(velda::kOk, Tm()->GetProfileInfo(nullptr, &after)) << "'" << c.name << "'";
    // Deleting by an empty name must not sweep away the profiles whose parent is empty, since that
    // would take "Product" and "Protection" with it.
    EXPECT_EQ(2u, after.profiles.list.size()) << "'" << c.name << "'";
  }
}

TEST_F(TaskManagerTest, AForcedSlotAnswersItsResultAndDoesNothing) {
  // Given just a slot and a result, the fault is used up by one call, so the same read succeeds
  // the second time.
  control_->Fail("tm.2", velda::kErrNotReady);
  cProfileEx tree(0);
  EXPECT_EQ(velda::kErrNotReady, Tm()->GetProfileInfo(nullptr, &tree));
  EXPECT_EQ(0u, tree.profiles.list.size());
  EXPECT_EQ(velda::kOk, Tm()->GetProfileInfo(nullptr, &tree));
}

TEST_F(TaskManagerTest, ServicesAreHandedOutByNameRecordedAndGivenBack) {
  const char* const names[] = {"quarantine", "Ulvaris", "ProductServices", "CryptoHelperService", "Report"};
  for (const char* name : names) {
    velda::IObject* service = nullptr;
    ASSERT_EQ(velda::kOk, Tm()->GetService(0, proxy_, name, &service, 0)) << name;
    ASSERT_NE(nullptr, service);
    // Each service is given back through the Task Manager that handed it out, and the request log
    // marks it as released.
    EXPECT_EQ(velda::kOk, Tm()->ReleaseService(0, service)) << name;
  }
  // A non-null marker: a failed lookup must leave the caller's pointer alone and not set it to
  // null. Callers therefore have to go by the result, not by the pointer.
  velda::IObject* none = reinterpret_cast<velda::IObject*>(0x1234);
  EXPECT_EQ(velda::kErrNotFound, Tm()->GetService(0, nullptr, "NoService", &none, 0));
  EXPECT_EQ(reinterpret_cast<velda::IObject*>(0x1234), none);
  // Overrides the answer for this one name, which was handed out normally in the loop above.
  product_->SetServiceResult("Ulvaris", velda::kErrNotReady);
  EXPECT_EQ(velda::kErrNotReady, Tm()->GetService(0, nullptr, "Ulvaris", &none, 0));

  const auto requests = product_->ServiceRequests();
  // Five services handed out, then the unknown name and the forced failure.
  ASSERT_EQ(7u, requests.size());
  EXPECT_EQ("quarantine", requests[0].name);
  EXPECT_EQ(proxy_, requests[0].requester);
  EXPECT_TRUE(requests[4].released);
  // A request that failed is logged too, with no service attached.
  EXPECT_EQ(nullptr, requests[6].service);
}

// The quarantine service builds the entry it hands out from framework
// objects of its own: a fault planned for the caller's object creations
// neither lands in that making nor is used up by it, and one planned for the
// service's own slot is its answer.
TEST_F(TaskManagerTest, TheQuarantineEntryIsMadeOutsideTheFaultPlanAndTheLog) {
  velda::testbed::QuarantinedObject object;
  object.qbObjectId = 0x00000001ABCDEF02ull;
  object.fullName = L"C:\\Users\\someone\\a.exe";
  object.bytes = "body";
  // Puts the object in a real file and returns its path, which the end of the test needs for
  // cleaning up.
  const std::wstring stored = control_->Quarantine()->StoreObject(object);
  ASSERT_FALSE(stored.empty());
  velda::IObject* service = nullptr;
  ASSERT_EQ(velda::kOk, Tm()->GetService(0, proxy_, "quarantine", &service, 0));
  auto* quarantine = reinterpret_cast<product::IQuarantineService*>(service);
  struct Case {
    const char* op;
    velda::result_t planned;
    velda::result_t answer;
  };
  // The sys rows plan faults for framework calls made while the entry is built, and must not
  // change the answer. The qb row plans one for OpenObject itself and must come back as planned.
  const Case cases[] = {
      {"sys.19", velda::kOk, velda::kOk},  // answering success, doing nothing
      {"sys.19", velda::kErrOutOfMemory, velda::kOk},
      {"sys.20", velda::kErrOutOfMemory, velda::kOk},
      {"qb.3", velda::kErrNotFound, velda::kErrNotFound},
  };
  for (const Case& c : cases) {
    // Empties the log so that the count below covers this one OpenObject.
    control_->ClearCalls();
    control_->Fail(c.op, c.planned, 0, -1);
    velda::IObject* entry = nullptr;
    EXPECT_EQ(c.answer, quarantine->OpenObject(&entry, object.qbObjectId, 0, nullptr)) << c.op;
    const size_t logged = control_->CallCount(c.op);
    // The sys faults are still pending here, as the service did not use them up. They are removed
    // before the entry is closed, so that neither the close nor the next row meets them.
    control_->ClearFaults();
    // The service's own slot is logged once, while the framework calls it makes internally leave
    // no trace.
    EXPECT_EQ(c.op[0] == 'q' ? 1u : 0u, logged) << c.op;
    // An entry is handed out exactly when the call succeeds, and the caller then has to close it.
    EXPECT_EQ(velda::Succeeded(c.answer), entry != nullptr) << c.op;
    if (entry) EXPECT_EQ(velda::kOk, velda::System(entry)->ObjectClose()) << c.op;
  }
  EXPECT_EQ(velda::kOk, Tm()->ReleaseService(0, service));
  EXPECT_TRUE(::DeleteFileW(stored.c_str()));
  // Windows removes a directory only when it is empty, so the stored file has to be deleted first.
  EXPECT_TRUE(::RemoveDirectoryW(control_->Quarantine()->Folder().c_str()));
}

TEST_F(TaskManagerTest, TheCryptoHelperTransformsByItsTableAndEmptiesTheTextOnFailure) {
  velda::IObject* service = nullptr;
  ASSERT_EQ(velda::kOk, Tm()->GetService(0, nullptr, "CryptoHelperService", &service, 0));
  auto* helper = reinterpret_cast<product::ICryptoHelper*>(service);
  // Adds one row to the helper's table: "protected" is answered with "clear".
  product_->SetCryptAnswer(L"protected", L"clear");
  {
    // The record is transformed in place, so the text is set anew before each call that needs a
    // known input. The block ends the record before the service is given back.
    cSerString record;
    record.text = L"protected";
    EXPECT_EQ(velda::kOk, helper->CryptString(&record, 1));
    EXPECT_EQ(L"clear", Text(record.text));
    record.text = L"unknown";
    // A text without a row comes back unchanged and still counts as success.
    EXPECT_EQ(velda::kOk, helper->CryptString(&record, 5));
    EXPECT_EQ(L"unknown", Text(record.text));
    control_->Fail("crypto.2", velda::kErrAccessDenied);
    record.text = L"protected";
    EXPECT_EQ(velda::kErrAccessDenied, helper->CryptString(&record, 1));
    // On failure the text is emptied, so a caller cannot carry on with the untransformed input by
    // mistake.
    EXPECT_EQ(L"", Text(record.text));
  }
  const auto calls = product_->CryptCalls();
  // The refused call is logged as well. Each entry pairs the number passed to CryptString with the
  // text as it was before the change.
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ(1u, calls[0].first);
  EXPECT_EQ(L"protected", calls[0].second);
  EXPECT_EQ(5u, calls[1].first);
  EXPECT_EQ(velda::kOk, Tm()->ReleaseService(0, service));
}

TEST_F(TaskManagerTest, WithoutAnAnswerTheCryptoHelperProtectsIntoItsOwnFormAndRecoversIt) {
  velda::IObject* service = nullptr;
  ASSERT_EQ(velda::kOk, Tm()->GetService(0, nullptr, "CryptoHelperService", &service, 0));
  auto* helper = reinterpret_cast<product::ICryptoHelper*>(service);
  {
    cSerString record;
    record.text = L"Ab";
    EXPECT_EQ(velda::kOk, helper->CryptString(&record, 0));
    // Four hex digits per character between the prefix and the brace: "A" is 0041 and "b" is 0062,
    // so "Ab" becomes 00410062. Passing 0 protects, and passing 1 below recovers.
    EXPECT_EQ(L"{vp:00410062}", Text(record.text));
    EXPECT_EQ(velda::kOk, helper->CryptString(&record, 1));
    EXPECT_EQ(L"Ab", Text(record.text));
    // Three digits do not make up a whole character, so the form is refused and the text emptied.
    record.text = L"{vp:004}";
    EXPECT_EQ(velda::kErrInvalidArgument, helper->CryptString(&record, 1));
    EXPECT_EQ(L"", Text(record.text));
  }
  EXPECT_EQ(velda::kOk, Tm()->ReleaseService(0, service));
}

TEST_F(TaskManagerTest, TheConnectorQueueCountsReadsAndClears) {
  product_->AddQueueItem("first");
  // The false marks an item that is counted but cannot be read: GetCount includes it, while
  // ReadItem(1) fails.
  product_->AddQueueItem("second", false);
  // Longer than the 256-byte buffer below, to force the path where the caller has to ask twice.
  product_->AddQueueItem(std::string(300, 'x'));
  product::IProductQueue* queue = nullptr;
  // The queue is looked up by name; a refused open leaves the pointer null, so there is nothing to
  // close.
  EXPECT_EQ(velda::kErrNotFound, Tm()->OpenQueue(0, "other", proxy_, 3, &queue));
  EXPECT_EQ(nullptr, queue);
  ASSERT_EQ(velda::kOk, Tm()->OpenQueue(0, "connector", proxy_, 3, &queue));
  uint32_t count = 0;
  ASSERT_EQ(velda::kOk, queue->GetCount(&count));
  EXPECT_EQ(3u, count);

  char buffer[256];
  uint32_t size = 0;
  ASSERT_EQ(velda::kOk, queue->ReadItem(0, buffer, sizeof buffer, &size));
  // The length comes from size, as the item is raw bytes and no terminator is relied on.
  EXPECT_EQ("first", std::string(buffer, size));
  EXPECT_EQ(velda::kErrUnspecified, queue->ReadItem(1, buffer, sizeof buffer, &size));
  EXPECT_EQ(velda::kErrBufferTooSmall, queue->ReadItem(2, buffer, sizeof buffer, &size));
  // When the buffer is too small, size receives the length needed, which is what the second
  // attempt allocates.
  EXPECT_EQ(300u, size);
  std::string big(size, '\0');
  // size is passed by value as the capacity and by address for the result, so it goes in as 300
  // and the item then fits exactly.
  ASSERT_EQ(velda::kOk, queue->ReadItem(2, &big[0], size, &size));
  EXPECT_EQ(std::string(300, 'x'), big);

  EXPECT_EQ(velda::kOk, queue->Clear(0));
  EXPECT_TRUE(product_->QueueItems().empty());
  // Clearing removes the items but leaves the queue open; ObjectClose is what lowers the number of
  // open queues.
  EXPECT_EQ(1u, product_->OpenQueues());
  EXPECT_EQ(velda::kOk, velda::System(queue)->ObjectClose());
  EXPECT_EQ(0u, product_->OpenQueues());
}

TEST_F(TaskManagerTest, AQueuedRecordIsReadAsBytesTheRootRebuilds) {
  {
    // Gone before the queue is read, so what is read back cannot depend on the original record
    // still existing.
    cConnectorRecord queued;
    queued.messageClass = 0xC5F5A72Eu;
    queued.messageId = 0x1000;
    ASSERT_TRUE(product_->AddQueueRecord(queued));
  }
  product::IProductQueue* queue = nullptr;
  ASSERT_EQ(velda::kOk, Tm()->OpenQueue(0, "connector", proxy_, 3, &queue));
  uint32_t size = 0;
  // A null buffer with capacity 0 is the way to ask for the length without reading anything.
  ASSERT_EQ(velda::kErrBufferTooSmall, queue->ReadItem(0, nullptr, 0, &size));
  std::string bytes(size, '\0');
  ASSERT_EQ(velda::kOk, queue->ReadItem(0, &bytes[0], size, &size));
  cSerializable* rebuilt = nullptr;
  // Builds a new record from the bytes. The test owns it and must hand it to RecordDestroy below.
  ASSERT_EQ(velda::kOk, g_root->RecordDeserialize(&rebuilt, bytes.data(), size, 0));
  // Checked before the casts, because the bytes could describe any record type and the static cast
  // would not notice.
  ASSERT_TRUE(rebuilt->IsBasedOn(cConnectorRecord::eSerId));
  EXPECT_EQ(0xC5F5A72Eu, static_cast<cConnectorRecord*>(rebuilt)->messageClass);
  EXPECT_EQ(0x1000u, static_cast<cConnectorRecord*>(rebuilt)->messageId);
  EXPECT_EQ(velda::kOk, g_root->RecordDestroy(rebuilt));
  EXPECT_EQ(velda::kOk, velda::System(queue)->ObjectClose());
}

TEST_F(TaskManagerTest, MessagesToTheProductAreRecordedWithTheirPayload) {
  uint64_t version = 0x0001000200030004ull;
  uint32_t size = sizeof version;
  // An ordinary size pointer, here to 8, makes the payload plain bytes.
  EXPECT_EQ(velda::kOk, TmSystem()->Message(0xF35C70CBu, 0x1000, nullptr, &version, &size));
  // Neither payload nor size: the message is logged as carrying nothing.
  EXPECT_EQ(velda::kOk, TmSystem()->Message(0xF35C70CBu, 0x1001, nullptr, nullptr, nullptr));
  {
    cSerString record;
    record.text = L"Scan";
    // The size argument is a marker here and not the address of a number; it is what makes the
    // receiver treat the payload as a record.
    EXPECT_EQ(velda::kOk, TmSystem()->Message(0x54C1EC56u, 0xE8D6A742u, nullptr, &record, RecordSize()));
  }
  const auto messages = product_->Messages();
  ASSERT_EQ(3u, messages.size());
  EXPECT_EQ(0x1000u, messages[0].msgId);
  EXPECT_EQ(velda::testbed::ProductMessage::kBytes, messages[0].payload);
  // Compared with the variable's own memory, so the check holds whatever the byte order.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&version), 8), messages[0].bytes);
  EXPECT_EQ(velda::testbed::ProductMessage::kNone, messages[1].payload);
  EXPECT_EQ(velda::testbed::ProductMessage::kRecord, messages[2].payload);
  EXPECT_EQ(0x10100u, messages[2].serid);
  EXPECT_EQ(L"Scan", messages[2].text);
}

// The key is where the answer is filed in the table, and the request is the text the record
// carries in. The reply overwrites the request in the same record.
struct AnswerCase {
  uint32_t msgClass;
  uint32_t msgId;
  const wchar_t* key;
  const wchar_t* request;
};
const AnswerCase kAnswers[] = {
    {0x54C1EC56u, 0xE8D6A742u, L"Scan_My_Computer", L"Scan_My_Computer"},
    {0x0EA2C820u, 0x3DD90B64u, L"", L""},
};

TEST_F(TaskManagerTest, TextRequestsAreAnsweredFromTheTableAndEmptyWithoutAnAnswer) {
  for (const AnswerCase& c : kAnswers) {
    // The unanswered pass has to come first, because an answer stays in the table once it is set.
    for (bool answered : {false, true}) {
      if (answered) product_->SetTextAnswer(c.msgId, c.key, L"Answer");
      cSerString record;
      record.text = c.request;
      if (!*c.request) record.text = L"";
      TmSystem()->Message(c.msgClass, c.msgId, nullptr, &record, RecordSize());
      // Without a row the text is emptied, so the request is not left standing where a caller
      // would take it for the answer.
      EXPECT_EQ(answered ? L"Answer" : L"", Text(record.text)) << std::hex << c.msgId << " " << answered;
    }
  }
}

TEST_F(TaskManagerTest, ThreatInfoRequestsAreAnsweredByTheirTwoIds) {
  const uint32_t ids[] = {0x86382722u, 0xC4F68FC1u};
  for (uint32_t id : ids) {
    // The key is the low half of the id and then the high half, eight lower-case hex digits each:
    // 0x000000FF0000000A becomes "0000000a:000000ff".
    product_->SetTextAnswer(id, L"0000000a:000000ff", L"Trojan");
    cResolveThreatInfoToTextFile record;
    record.id = 0x000000FF0000000Aull;
    TmSystem()->Message(0x0EA2C820u, id, nullptr, &record, RecordSize());
    EXPECT_EQ(L"Trojan", Text(record.text)) << std::hex << id;
    // The low half is the same and the high half differs, so no row matches; both halves take part
    // in the lookup.
    record.id = 0x000000FE0000000Aull;
    TmSystem()->Message(0x0EA2C820u, id, nullptr, &record, RecordSize());
    EXPECT_EQ(L"", Text(record.text)) << std::hex << id;
  }
  const auto messages = product_->Messages();
  // Two message ids with two requests each. Requests that found no answer are logged like the
  // others.
  ASSERT_EQ(4u, messages.size());
  EXPECT_EQ(0x22BD00u, messages[0].serid);
  // The log splits the id in the same order as the key, low half first.
  EXPECT_EQ((std::vector<int32_t>{0xA, 0xFF}), messages[0].words);
}

TEST_F(TaskManagerTest, ALocalizedErrorTextIsAnsweredByTheErrorCode) {
  // The key is the error code as eight lower-case hex digits, without a prefix.
  product_->SetTextAnswer(0x7EA80F1Eu, L"80380fbb", L"Task stopped");
  const uint32_t errors[] = {0x80380FBBu, 0x80000061u};
  for (uint32_t error : errors) {
    cLocalizedGuiErrorInfo record(error);
    record.type = L"updater";
    TmSystem()->Message(0x54C1EC56u, 0x7EA80F1Eu, nullptr, &record, RecordSize());
    // The second code has no row, so its text stays empty.
    EXPECT_EQ(error == 0x80380FBBu ? L"Task stopped" : L"", Text(record.localizedText)) << std::hex << error;
    // The reply fills in the localized text and leaves the type that the caller set.
    EXPECT_EQ(L"updater", Text(record.type));
  }
  const auto messages = product_->Messages();
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ(L"updater", messages[0].text);
  // The log keeps words as signed 32-bit numbers. This code has its top bit set and is negative
  // there, hence the cast.
  EXPECT_EQ(std::vector<int32_t>{static_cast<int32_t>(0x80380FBBu)}, messages[0].words);
}

TEST_F(TaskManagerTest, TheLastConnectionRecordIsRecordedWithServerAndTime) {
  {
    cTyLastConnect record;
    record.server = L"yv-server";
    // The largest signed 32-bit value, which the log must return unchanged.
    record.lastConnection = 0x7FFFFFFF;
    EXPECT_EQ(velda::kOk, TmSystem()->Message(0xF35C70CBu, 0x1004, nullptr, &record, RecordSize()));
  }
  const auto messages = product_->Messages();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(0x22B500u, messages[0].serid);
  // The server goes into the logged text and the time into the words, so one log entry shows both
  // fields.
  EXPECT_EQ(L"yv-server", messages[0].text);
  EXPECT_EQ(std::vector<int32_t>{0x7FFFFFFF}, messages[0].words);
}

TEST_F(TaskManagerTest, HandlerListsAreKeptUntilUnregisteredOrTheProxyCloses) {
  // Two entries for the same proxy that differ in flags and message class, so the second can be
  // recognised in the list.
  velda::MsgHandlerEntry entries[2] = {{proxy_, 0, 0xC5F5A72Eu, {}}, {proxy_, 1, 0xF35C70CBu, {}}};
  EXPECT_EQ(velda::kOk, TmSystem()->MsgHandlerListRegister(entries, 2));
  // Read before unregistering; the later checks ask the product again and do not reuse this list.
  auto registered = product_->RegisteredHandlers();
  ASSERT_EQ(2u, registered.size());
  EXPECT_EQ(0xF35C70CBu, registered[1].msgClass);
  EXPECT_EQ(1u, registered[1].flags);
  EXPECT_EQ(velda::kOk, TmSystem()->MsgHandlerListUnregister(entries, 2));
  EXPECT_TRUE(product_->RegisteredHandlers().empty());
  // Registered once more, so that closing the proxy has something to drop.
  EXPECT_EQ(velda::kOk, TmSystem()->MsgHandlerListRegister(entries, 2));
  EXPECT_EQ(velda::kOk, VDReleaseObjectProxy(proxy_));
  // The proxy has been given back already; null keeps TearDown from releasing it a second time.
  proxy_ = nullptr;
  EXPECT_TRUE(product_->RegisteredHandlers().empty());
}

TEST_F(TaskManagerTest, AKilledProductFailsTheAliveCheckUntilANewProxyAfterRevival) {
  velda::Api api{};
  ASSERT_EQ(velda::kOk, VDGetAPI(&api));
  EXPECT_EQ(velda::kOk, api.IsObjectProxyAlive(proxy_));
  product_->Kill();
  EXPECT_TRUE(velda::Failed(api.IsObjectProxyAlive(proxy_)));
  velda::IObject* other = nullptr;
  // While the product is down a new proxy is refused too, so a caller can neither use the old one
  // nor replace it.
  EXPECT_TRUE(velda::Failed(VDGetObjectProxy(velda::kAnyProcess, "TaskManager", &other)));
  product_->Revive();
  // Revival does not mend the old proxy. It belongs to the product that was killed, so a caller
  // must fetch a new one.
  EXPECT_TRUE(velda::Failed(api.IsObjectProxyAlive(proxy_)));
  ASSERT_EQ(velda::kOk, VDGetObjectProxy(velda::kAnyProcess, "TaskManager", &other));
  EXPECT_EQ(velda::kOk, api.IsObjectProxyAlive(other));
  // The test gives this one back itself; the dead proxy is left to TearDown, which expects
  // releasing it to succeed all the same.
  EXPECT_EQ(velda::kOk, VDReleaseObjectProxy(other));
  // Sent through the old proxy, and the request is still counted even though the alive check fails
  // for it.
  EXPECT_EQ(velda::kOk, Tm()->StopProduct(0));
  EXPECT_EQ(1u, product_->StopRequests());
}

TEST_F(TaskManagerTest, StartingTheProductsServiceBringsAKilledProductUp) {
  velda::Api api{};
  ASSERT_EQ(velda::kOk, VDGetAPI(&api));
  product_->Kill();
  velda::IObject* other = nullptr;
  // The launch reports success and yet the next proxy request fails: the result says nothing about
  // whether the product is up.
  EXPECT_EQ(velda::kOk, api.RunProductProgram(-3, "qvr.exe", "-gui", 0, 0, 0, 0));
  EXPECT_TRUE(velda::Failed(VDGetObjectProxy(velda::kAnyProcess, "TaskManager", &other)));
  // The same program with "-s" and -1 is the start that brings the product back, so a proxy can be
  // had right afterwards without waiting.
  EXPECT_EQ(velda::kOk, api.RunProductProgram(-1, "qvr.exe", "-s", 0, 0, 0, 0));
  ASSERT_EQ(velda::kOk, VDGetObjectProxy(velda::kAnyProcess, "TaskManager", &other));
  EXPECT_EQ(velda::kOk, api.IsObjectProxyAlive(other));
  EXPECT_EQ(velda::kOk, VDReleaseObjectProxy(other));
}

}  // namespace

// The task record and account conversion: the account and its password in
// both directions (as tables, with a scripted protected-string service and
// the agent SDK's real local protection), a password that never lies clear
// in a freed block, the name shortening at "$", the invisibility and info
// values, what a write takes and leaves, and the HipsTask local mirrors.
#include "connector/tasks/task_record_conversion.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/records/hips_records.h"
#include "sdk/agent/zqmxpwd.h"
#include "testbed/agent_sdk/control.h"
#include "testbed/velda/control.h"
#include "tests/support/bound_framework.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/test_env.h"

namespace qvr::test {
namespace {

using qvr::tasks::FillAgentTaskParams;
using qvr::tasks::FillProductTaskFromAgent;
using qvr::tasks::LoadPassword;
using qvr::tasks::SavePassword;

// The clear password of every case: the secret watches look for it.
constexpr wchar_t kMarker[] = L"Mk7-Secret!";

// The scripted service's protected form: "prot(" and each unit plus one.
std::wstring ProtectedForm(const std::wstring& clear) {
  // Each unit is raised by one behind the prefix, so Mk7 becomes prot(Nl8. The result never
  // contains the clear text, which lets the watches tell the two forms apart.
  std::wstring out = L"prot(";
  for (wchar_t c : clear) out += static_cast<wchar_t>(c + 1);
  return out;
}

// A protected-string service that protects and recovers by ProtectedForm,
// wiping the text it replaces, or fails when told to.
class ScriptedController final : public ZQParamsController {
 public:
  // Works in place. With toProduct set, the clear text is replaced by its protected form;
  // otherwise the protected form is replaced by the clear text. On failure the text is left as it
  // was.
  bool CryptString(cRecString& text, bool toProduct, bool) override {
    // Recorded before the failure check, so calls that fail are counted too.
    calls.push_back(toProduct);
    if (fail) return false;
    cRecString out;
    const std::wstring prefix = L"prot(";
    if (toProduct) {
      out = prefix.c_str();
      for (uint32_t i = 0; i < text.length(); ++i) out.append(static_cast<wchar_t>(text.At(i) + 1));
    } else {
      // A text without the prefix was not protected by this service and is refused before anything
      // is changed.
      if (text.length() < prefix.size() || std::wstring(text.c_str(), prefix.size()) != prefix) return false;
      // Room is reserved before any clear unit is appended. Growing step by step could free
      // smaller buffers that hold the start of the password, which the heap watch would report.
      out.reserve(text.length());
      for (uint32_t i = static_cast<uint32_t>(prefix.size()); i < text.length(); ++i)
        out.append(static_cast<wchar_t>(text.At(i) - 1));
    }
    // The old text is wiped before its buffer can be replaced, and the local copy after it has
    // been copied over. One of the two holds the clear password in either direction, so both wipes
    // are needed.
    SecureClear(text);
    text.assign(out, 0, qvr::records::kWholeText);
    SecureClear(out);
    return true;
  }
  std::vector<bool> calls;
  bool fail = false;
};

// Stands in for the conversion's surroundings: it hands out whatever service the test has set,
// which may be none, and answers display names predictably.
class FakeLink final : public qvr::tasks::TaskConversionLink {
 public:
  ZQParamsController* Controller() override { return controller; }
  std::wstring DisplayName(const cProfileBase& profile) override {
    // Keeps the name as it was at the moment of the call, which shows whether the shortening had
    // already happened.
    askedFor.push_back(profile.name.c_str());
    return profile.displayName.empty() ? L"Localized " + std::wstring(profile.name.c_str())
                                       : profile.displayName.c_str();
  }
  ZQParamsController* controller = nullptr;
  std::vector<std::wstring> askedFor;
};

qvr::testbed::agent_sdk::Control* Sdk() { return ZqmxstdControl(); }

std::vector<unsigned char> MarkerBytes() {
  const auto* bytes = reinterpret_cast<const unsigned char*>(kMarker);
  // The terminator is left out: 11 characters of two bytes each give 22 bytes.
  return std::vector<unsigned char>(bytes, bytes + (sizeof(kMarker) - sizeof(wchar_t)));
}

// A blob of the agent's protection holding the bytes.
std::vector<unsigned char> ProtectLocally(const void* data, unsigned long size) {
  void* out = nullptr;
  unsigned long outSize = 0;
  EXPECT_EQ(0, ZQMXPWD::ProtectDataLocally(data, size, &out, &outSize));
  // Copied into a vector first, because the output buffer belongs to the SDK and has to be
  // returned through its own Free.
  std::vector<unsigned char> blob(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + outSize);
  ZQMXPWD::Free(out);
  return blob;
}

// What a blob unprotects to, read as text (wiped before the SDK gets it back).
std::wstring UnprotectToText(ZQPAR::BinaryValue* blob) {
  void* out = nullptr;
  unsigned long size = 0;
  // A failure gives a text that no password in these tests equals, so the comparison in the test
  // fails with a readable message.
  if (ZQMXPWD::UnprotectData(blob->GetData(), blob->GetSize(), &out, &size) != 0) return L"<unprotect failed>";
  // The size is in bytes and there is no terminator to rely on, so the length is passed in units.
  std::wstring text(static_cast<wchar_t*>(out), size / sizeof(wchar_t));
  ::SecureZeroMemory(out, size);
  ZQMXPWD::Free(out);
  return text;
}

void SetText(ZQPAR::Params* params, const wchar_t* name, const wchar_t* text) {
  Ref<ZQPAR::StringValue> v;
  ZQPAR::CreateValue(text, v.out());
  params->SetValue(name, v.get());
}

void SetInt(ZQPAR::Params* params, const wchar_t* name, long value) {
  Ref<ZQPAR::IntValue> v;
  ZQPAR::CreateValue(value, v.out());
  params->SetValue(name, v.get());
}

void SetBinary(ZQPAR::Params* params, const wchar_t* name, const std::vector<unsigned char>& bytes) {
  Ref<ZQPAR::BinaryValue> v;
  // An empty list is passed as null with size 0, since the data pointer of an empty vector need
  // not be usable.
  ZQPAR::CreateValue(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned long>(bytes.size()), v.out());
  params->SetValue(name, v.get());
}

// The result of the lookup is not needed: when the name is missing the reference stays empty, and
// callers test that.
Ref<ZQPAR::Value> Get(ZQPAR::Params* params, const wchar_t* name) {
  Ref<ZQPAR::Value> value;
  params->GetValueNoThrow(name, value.out());
  return value;
}

// Keeps a missing value, or one that is not a string, apart from an empty string, which some rows
// expect to be written.
std::wstring TextOf(ZQPAR::Params* params, const wchar_t* name) {
  Ref<ZQPAR::Value> value = Get(params, name);
  if (!value || value->GetType() != ZQPAR::STRING_T) return L"<absent>";
  return As<ZQPAR::StringValue>(value.get())->GetValue();
}

// The odd number stands for a missing value or a wrong type. The tables compare against it where 0
// would be a real value.
long IntOf(ZQPAR::Params* params, const wchar_t* name) {
  Ref<ZQPAR::Value> value = Get(params, name);
  if (!value || value->GetType() != ZQPAR::INT_T) return -12345;
  return As<ZQPAR::IntValue>(value.get())->GetValue();
}

// Gives false for a missing value as well as for a stored false, so tests that care about the
// difference also ask HasValue.
bool BoolOf(ZQPAR::Params* params, const wchar_t* name) {
  Ref<ZQPAR::Value> value = Get(params, name);
  return value && value->GetType() == ZQPAR::BOOL_T && As<ZQPAR::BoolValue>(value.get())->GetValue();
}

// Surrounds each conversion with watches on both allocators and a count of live blocks, so each
// test also checks that the password was wiped and that nothing leaked, without doing so itself.
class TaskRecordConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework_ = VdTestControl();
    // Taken before the test makes any records, as the level that TearDown must find again.
    blocks_ = framework_->LiveHeapBlocks();
    framework_->ClearTraceLines();
    framework_->WatchFreedHeapBlocks(kMarker);
    Sdk()->WatchReleasedBinaries(MarkerBytes());
    link_.controller = &controller_;
  }
  void TearDown() override {
    // Everything the conversion handed out is released first. Memory is examined at the moment it
    // is freed, so the checks below would miss whatever was still held.
    task_.reset();
    if (type_ != nullptr) ZQSTD_FreeWSTR(type_);
    params_.reset();
    info_.reset();
    // Nothing that held the clear password went back to an allocator
    // unwiped.
    EXPECT_EQ(0u, framework_->FreedHeapBlocksHoldingMarker());
    EXPECT_EQ(0, Sdk()->ReleasedBinariesHoldingMarker());
    framework_->WatchFreedHeapBlocks(L"");
    EXPECT_EQ(blocks_, framework_->LiveHeapBlocks());
  }

  // Level and text must both match in full; a line that merely contains the text does not count.
  bool Traced(uint32_t level, const std::string& text) {
    for (const auto& line : framework_->TraceLines())
      if (line.level == level && line.text == text) return true;
    return false;
  }

  // Runs the conversion from product to agent and takes over what it hands out. Task, Params and
  // info replace those of an earlier call, but the type text is a bare pointer, so a test that
  // calls this twice has to free it in between.
  void Read(cProfileEx& profile) {
    ZQSCH::Task* task = nullptr;
    ZQPAR::Params* params = nullptr;
    ZQPAR::Params* info = nullptr;
    FillAgentTaskParams(link_, profile, &type_, &task, &params, &info);
    task_.reset(task);
    params_.reset(params);
    info_.reset(info);
  }

  // Declared first, so it is built before and destroyed after the members below, whose blocks come
  // from the framework it sets up.
  BoundFramework bound_;
  velda::testbed::Control* framework_ = nullptr;
  size_t blocks_ = 0;
  ScriptedController controller_;
  FakeLink link_;
  wchar_t* type_ = nullptr;
  std::unique_ptr<ZQSCH::Task> task_;
  Ref<ZQPAR::Params> params_;
  Ref<ZQPAR::Params> info_;
};

// --- product to agent ---

struct SaveCase {
  const char* name;
  uint32_t flag;
  const wchar_t* account;
  bool withPassword;  // the product's protected form of the marker
  bool serviceFails;
  bool noService;
  bool protectFails;
  const wchar_t* user;  // "<absent>" when not written
  bool passwordWritten;
  size_t serviceCalls;
};
// The account name and the password are independent. An empty name does not hold back the
// password, and in the failure rows the name is still written while the password is missing. The
// last row reaches the service once and fails only afterwards, when the agent's side protects the
// text.
const SaveCase kSaveCases[] = {
    {"FlagZeroWritesNothing", 0, L"alice", true, false, false, false, L"<absent>", false, 0},
    {"NameWithEmptyPassword", 1, L"alice", false, false, false, false, L"alice", false, 0},
    {"NameAndPassword", 1, L"alice", true, false, false, false, L"alice", true, 1},
    {"EmptyNameAndPassword", 1, L"", true, false, false, false, L"", true, 1},
    {"ServiceFails", 1, L"alice", true, true, false, false, L"alice", false, 1},
    {"NoService", 1, L"alice", true, false, true, false, L"alice", false, 0},
    {"AgentProtectFails", 1, L"alice", true, false, false, true, L"alice", false, 1},
};

class SavePasswordCases : public TaskRecordConversionTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SavePasswordCases, WritesTheAccountForTheAgent) {
  const SaveCase& c = GetParam();
  cTaskRunAs account;
  account.field1 = c.flag;
  account.account = c.account;
  // The record never holds the clear text; it gets the form that the scripted service can turn
  // back.
  if (c.withPassword) account.password = ProtectedForm(kMarker).c_str();
  controller_.fail = c.serviceFails;
  // Armed just before the call, so the protection asked for by SavePassword is the one that fails.
  if (c.protectFails) Sdk()->FailNext(qvr::testbed::agent_sdk::Operation::ProtectData, 5);
  Ref<ZQPAR::Params> params = NewParams();
  SavePassword(c.noService ? nullptr : &controller_, account, params.get());

  EXPECT_EQ(std::wstring(c.user), TextOf(params.get(), L"zqprts-TaskAccountUser"));
  Ref<ZQPAR::Value> blob = Get(params.get(), L"zqprts-TaskAccountPassword");
  // Stops the test on a mismatch, since the steps below look into the blob.
  ASSERT_EQ(c.passwordWritten, static_cast<bool>(blob));
  if (blob) {
    ASSERT_EQ(ZQPAR::BINARY_T, blob->GetType());
    // The blob has to unprotect to exactly the marker. A terminator stored with it would make the
    // text one unit longer and fail here.
    EXPECT_EQ(std::wstring(kMarker), UnprotectToText(As<ZQPAR::BinaryValue>(blob.get())));
  }
  EXPECT_EQ(c.serviceCalls, controller_.calls.size());
  // False is the direction towards the clear text; saving must never ask for the other.
  for (bool toProduct : controller_.calls) EXPECT_FALSE(toProduct);
  // The product's record is left as it was.
  EXPECT_EQ(c.withPassword ? ProtectedForm(kMarker) : L"", std::wstring(account.password.c_str()));
  const bool failureTraced =
      Traced(300,
             "CNV\tCTaskSettingsSynchronizerImpl::SavePassword. The product could not recover the account password; "
             "no password is sent.");
  // This message belongs to the product's side: it is expected when the service fails or is
  // missing, but not when the agent's own protection fails.
  EXPECT_EQ(c.serviceFails || c.noService, failureTraced);
  if (c.flag != 0) EXPECT_TRUE(Traced(400, "CNV\tCTaskSettingsSynchronizerImpl::SavePassword. (get task)"));
}

// The name of each row becomes part of the test name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Accounts, SavePasswordCases, ::testing::ValuesIn(kSaveCases),
                         [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

// --- agent to product ---

enum class Blob { None, Marker, MarkerOddByte, Empty, Garbage, UnprotectFails };

// One set of agent values and the account they must produce. The service calls tell at which stage
// a password was dropped: 0 means that it never reached the product's service, 1 that it did.
struct LoadCase {
  const char* name;
  const wchar_t* user;  // null: no value
  Blob blob;
  bool serviceFails;
  uint32_t flag;
  const wchar_t* account;
  bool passwordProtected;  // else empty
  size_t serviceCalls;
};
// The flag follows the name alone: it is 1 for a name that is not empty and 0 otherwise, even when
// a password arrives. The last row matters most, because the password is left empty when the
// product cannot protect it and is not stored clear.
const LoadCase kLoadCases[] = {
    {"NothingResetsTheAccount", nullptr, Blob::None, false, 0, L"", false, 0},
    {"NameOnly", L"alice", Blob::None, false, 1, L"alice", false, 0},
    {"EmptyNameWithPassword", L"", Blob::Marker, false, 0, L"", true, 1},
    {"PasswordWithoutName", nullptr, Blob::Marker, false, 0, L"", true, 1},
    {"NameAndPassword", L"alice", Blob::Marker, false, 1, L"alice", true, 1},
    {"OddByteCountReadsWholeUnits", L"alice", Blob::MarkerOddByte, false, 1, L"alice", true, 1},
    {"EmptyBlob", L"alice", Blob::Empty, false, 1, L"alice", false, 0},
    {"BlobThatDoesNotUnprotect", L"alice", Blob::Garbage, false, 1, L"alice", false, 0},
    {"AgentUnprotectFails", L"alice", Blob::UnprotectFails, false, 1, L"alice", false, 0},
    {"ProductProtectFails", L"alice", Blob::Marker, true, 1, L"alice", false, 1},
};

class LoadPasswordCases : public TaskRecordConversionTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadPasswordCases, FillsTheAccountForTheProduct) {
  const LoadCase& c = GetParam();
  Ref<ZQPAR::Params> params = NewParams();
  if (c.user != nullptr) SetText(params.get(), L"zqprts-TaskAccountUser", c.user);
  std::vector<unsigned char> clear = MarkerBytes();
  switch (c.blob) {
    case Blob::None:
      break;
    case Blob::Marker:
    case Blob::UnprotectFails:
      // The case where unprotecting fails gets a perfectly good blob, so the failure armed further
      // down is the only reason for its result.
      SetBinary(params.get(), L"zqprts-TaskAccountPassword", ProtectLocally(clear.data(), clear.size()));
      break;
    case Blob::MarkerOddByte:
      // One byte more makes 23, which is 11 whole units and a remainder. The remainder must be
      // dropped and the password still come out right.
      clear.push_back(0x41);
      SetBinary(params.get(), L"zqprts-TaskAccountPassword", ProtectLocally(clear.data(), clear.size()));
      break;
    case Blob::Empty:
      SetBinary(params.get(), L"zqprts-TaskAccountPassword", {});
      break;
    case Blob::Garbage:
      // Bytes that did not come from the agent's protection, so unprotecting them has to fail by
      // itself.
      SetBinary(params.get(), L"zqprts-TaskAccountPassword", {1, 2, 3, 4, 5, 6, 7, 8});
      break;
  }
  ::SecureZeroMemory(clear.data(), clear.size());
  if (c.blob == Blob::UnprotectFails) Sdk()->FailNext(qvr::testbed::agent_sdk::Operation::UnprotectData, 13);
  controller_.fail = c.serviceFails;
  cTaskRunAs account;
  // The account starts out filled, so a row that expects nothing shows that old values are cleared
  // and not merely left unwritten.
  account.field1 = 1;
  account.account = L"previous";
  account.password = L"prot(previous";

  LoadPassword(&controller_, account, params.get());

  EXPECT_EQ(c.flag, account.field1);
  EXPECT_STREQ(c.account, account.account.c_str());
  EXPECT_EQ(c.passwordProtected ? ProtectedForm(kMarker) : L"", std::wstring(account.password.c_str()));
  EXPECT_EQ(c.serviceCalls, controller_.calls.size());
  // True is the direction towards the product's protected form; loading asks for no other.
  for (bool toProduct : controller_.calls) EXPECT_TRUE(toProduct);
  // The agent's values are read, never taken.
  EXPECT_EQ(c.user != nullptr, params->HasValue(L"zqprts-TaskAccountUser"));
  // Expected in each row, including the one without any values.
  EXPECT_TRUE(Traced(400, "CNV\tCTaskSettingsSynchronizerImpl::LoadPassword. (put task)"));
}

INSTANTIATE_TEST_SUITE_P(Accounts, LoadPasswordCases, ::testing::ValuesIn(kLoadCases),
                         [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Runs both conversions in a row with one service, so the password passes from the product's form
// to the agent's and back. TearDown then checks the blocks freed on the way.
TEST_F(TaskRecordConversionTest, APasswordGoesProductAgentProductWithoutEverBeingClearInARecordOrBlob) {
  cProfileEx profile(0xB7);
  profile.name = L"Scan_Objects";
  profile.type = L"ods";
  profile.noSchedule = 1;
  profile.cfg.runAs.field1 = 1;
  profile.cfg.runAs.account = L"alice";
  profile.cfg.runAs.password = ProtectedForm(kMarker).c_str();
  Read(profile);

  Ref<ZQPAR::Value> blob = Get(params_.get(), L"zqprts-TaskAccountPassword");
  ASSERT_TRUE(blob);
  auto* binary = As<ZQPAR::BinaryValue>(blob.get());
  const std::vector<unsigned char> marker = MarkerBytes();
  const auto* data = static_cast<const unsigned char*>(binary->GetData());
  // The search returns the end of the data when the marker is nowhere in it, so equality means
  // that the blob does not contain the clear bytes.
  EXPECT_EQ(data + binary->GetSize(), std::search(data, data + binary->GetSize(), marker.begin(), marker.end()));

  cProfileEx written(0xB7);
  Ref<ZQPAR::Params> left;
  Ref<ZQPAR::Params> leftInfo;
  // Starts as true so that the false checked below must have been written by the call.
  bool group = true;
  FillProductTaskFromAgent(link_, written, L"Scan_Objects", L"ods", task_.get(), params_.get(), info_.get(), left.out(),
                           leftInfo.out(), &group);
  EXPECT_FALSE(group);
  EXPECT_EQ(1u, written.cfg.runAs.field1);
  EXPECT_STREQ(L"alice", written.cfg.runAs.account.c_str());
  EXPECT_EQ(ProtectedForm(kMarker), std::wstring(written.cfg.runAs.password.c_str()));
}

// --- the profile's own values ---

TEST_F(TaskRecordConversionTest, AProductTaskIdIsShortenedAtItsDollarAndTheNameIsLocalizedForIt) {
  cProfileEx profile(0xB7);
  // The conversion changes the profile it is given: the name is cut at the dollar sign and
  // Scan_Objects is what stays in the record.
  profile.name = L"Scan_Objects$ty000012";
  profile.type = L"ods";
  profile.creationDate = 1700000000;
  Read(profile);
  EXPECT_STREQ(L"Scan_Objects", profile.name.c_str());
  // Asked exactly once and with the short name, so the cut has to come before the display name is
  // looked up.
  ASSERT_EQ(1u, link_.askedFor.size());
  EXPECT_EQ(L"Scan_Objects", link_.askedFor[0]);
  EXPECT_EQ(L"Localized Scan_Objects", TextOf(info_.get(), L"DisplayName"));
  EXPECT_STREQ(L"ods", type_);
  Ref<ZQPAR::Value> created = Get(info_.get(), L"PRTS_TASK_CREATION_DATE");
  ASSERT_TRUE(created);
  ASSERT_EQ(ZQPAR::DATETIME_T, created->GetType());
  EXPECT_EQ(1700000000, As<ZQPAR::DateTimeValue>(created.get())->GetValue());
  EXPECT_TRUE(BoolOf(info_.get(), L"PRTS_TASK_ENABLED"));
}

TEST_F(TaskRecordConversionTest, ANameWithoutDollarStaysWholeAndAnOwnDisplayNameIsKept) {
  cProfileEx profile(0xB7);
  profile.name = L"Updater";
  profile.displayName = L"My update";
  Read(profile);
  EXPECT_STREQ(L"Updater", profile.name.c_str());
  EXPECT_EQ(L"My update", TextOf(info_.get(), L"DisplayName"));
}

struct FlagCase {
  uint32_t hidden;
  uint32_t flags;
  bool invisible;
  bool cannotBeDeleted;
  bool group;
};
// Two inputs lead to invisibility, the hidden word or bit 0x2. Bit 0x4 forbids deletion and bit
// 0x10 marks a group task; 0x14 is both together and gives both values.
const FlagCase kFlagCases[] = {
    {0, 0x2, true, false, false}, {1, 0x0, true, false, false}, {0, 0x0, false, false, false},
    {0, 0x14, false, true, true}, {0, 0x4, false, true, false}, {0, 0x10, false, false, true},
};

TEST_F(TaskRecordConversionTest, HiddenAndFlagBitsBecomeTheAgentsValues) {
  for (const FlagCase& c : kFlagCases) {
    cProfileEx profile(0xB7);
    profile.name = L"Task";
    profile.notATask = c.hidden;
    profile.flags = c.flags;
    Read(profile);
    const std::string row = "hidden " + std::to_string(c.hidden) + ", flags " + std::to_string(c.flags);
    EXPECT_EQ(c.invisible, params_->HasValue(L"ZQPRCI_TASK_INVISIBLE")) << row;
    if (c.invisible) EXPECT_TRUE(BoolOf(params_.get(), L"ZQPRCI_TASK_INVISIBLE")) << row;
    EXPECT_EQ(c.cannotBeDeleted, BoolOf(info_.get(), L"zqprts-TaskCannotBeDeleted")) << row;
    // The value is left out when it does not apply and is not written as false. The line above
    // alone could not tell the two apart.
    EXPECT_EQ(c.cannotBeDeleted, info_->HasValue(L"zqprts-TaskCannotBeDeleted")) << row;
    // A group task carries the number 0 here, so its presence is what counts; the odd number is
    // what IntOf gives when the value is missing.
    EXPECT_EQ(c.group ? 0 : -12345, IntOf(info_.get(), L"PRTS_TASK_GROUPID")) << row;
    EXPECT_TRUE(BoolOf(info_.get(), L"PRTS_TASK_ENABLED")) << row;
    // The next Read overwrites the pointer, so the text is freed here. Setting it to null
    // afterwards keeps TearDown from freeing the last one twice.
    ZQSTD_FreeWSTR(type_);
    type_ = nullptr;
  }
}

TEST_F(TaskRecordConversionTest, AnUnscheduledTaskReachesTheAgentWithAnEmptyScheduleAndKeepsItsOwnOnWrite) {
  cProfileEx profile(0xB7);
  profile.name = L"Task";
  profile.noSchedule = 1;
  // The profile holds a real schedule, which shows that the noSchedule word decides and not the
  // absence of one.
  profile.cfg.schedule.type = 3;
  profile.cfg.schedule.every = 9;
  Read(profile);
  ASSERT_NE(nullptr, task_);
  EXPECT_EQ(ZQSCH::SCHEDULE_EMPTY, task_->GetSchedule()->GetType());
  EXPECT_EQ(0x100, IntOf(info_.get(), L"zqprts-TaskScheduleSubtype"));

  cProfileEx written(0xB7);
  written.noSchedule = 1;
  // Other numbers than in the first profile, so a schedule brought over from the agent would show.
  // Both must survive although a task and a subtype are passed in.
  written.cfg.schedule.type = 5;
  written.cfg.schedule.every = 4;
  Ref<ZQPAR::Params> left;
  Ref<ZQPAR::Params> leftInfo;
  bool group = false;
  Ref<ZQPAR::Params> params = NewParams();
  Ref<ZQPAR::Params> info = NewParams();
  SetInt(info.get(), L"zqprts-TaskScheduleSubtype", 0x10);
  FillProductTaskFromAgent(link_, written, L"Task", L"ods", task_.get(), params.get(), info.get(), left.out(),
                           leftInfo.out(), &group);
  EXPECT_EQ(5u, written.cfg.schedule.type);
  EXPECT_EQ(4u, written.cfg.schedule.every);
}

// One write from the agent and the profile values it must leave behind, given what the profile
// held before.
struct WriteCase {
  const char* name;
  bool groupValue;         // "PRTS_TASK_GROUPID" given (as a string)
  uint32_t settingsSerid;  // before the write
  uint32_t expectedFlags;
  uint32_t expectedSerid;
};
// The flags start at 0xFF in the test and end as 1, or as 0x11 for a group task, so the write sets
// them anew and does not add to them. A settings id of 0 or kSerIdBase is replaced by that of the
// attached settings, while 0x200 stays.
const WriteCase kWriteCases[] = {
    {"PlainTask", false, 0, 1, cLocalMobileSettings::eSerId},
    {"GroupTaskOfAnyType", true, kSerIdBase, 0x11, cLocalMobileSettings::eSerId},
    {"SeridAlreadySet", false, 0x200, 1, 0x200},
};

class FillProductCases : public TaskRecordConversionTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FillProductCases, SetsTheProfileAndHandsBackWhatTheRecordDidNotTake) {
  const WriteCase& c = GetParam();
  cProfileEx profile(0xB7);
  profile.flags = 0xFF;
  profile.kind = 1;
  cLocalMobileSettings settings;
  profile.cfg.settings.assign(&settings);
  profile.field16 = c.settingsSerid;
  Ref<ZQPAR::Params> params = NewParams();
  Ref<ZQPAR::Params> info = NewParams();
  {
    // The configuration's "enabled" word, which the record takes.
    Ref<ZQPAR::Params> cfg = NewParams();
    // Nested under cfg so that its removal leaves an empty sub-Params behind, which is what the
    // pruning is checked on.
    SetInt(cfg.get(), L"enabled", 7);
    Ref<ZQPAR::ParamsValue> sub;
    ZQPAR::CreateValue(cfg.get(), sub.out());
    params->SetValue(L"cfg", sub.get());
  }
  // No field of the record has this name, so it must come back among the values that were not
  // taken.
  SetInt(params.get(), L"zzNotAField", 3);
  SetInt(info.get(), L"DisplayName", 5);
  SetText(info.get(), L"zzInfo", L"kept");
  // Given as a string although the other direction writes a number: the presence of the value
  // decides, whatever its type.
  if (c.groupValue) SetText(info.get(), L"PRTS_TASK_GROUPID", L"g");
  Ref<ZQPAR::Params> left;
  Ref<ZQPAR::Params> leftInfo;
  // Starts as the opposite of what is expected, so an unwritten result cannot pass.
  bool group = !c.groupValue;
  // The task is null here, which the write has to accept. The name also keeps its dollar part; the
  // cut happens only on the way to the agent.
  FillProductTaskFromAgent(link_, profile, L"Scan$ty000001", L"ods", nullptr, params.get(), info.get(), left.out(),
                           leftInfo.out(), &group);
  EXPECT_EQ(c.groupValue, group);
  EXPECT_STREQ(L"Scan$ty000001", profile.name.c_str());
  EXPECT_STREQ(L"ods", profile.type.c_str());
  EXPECT_EQ(4, profile.kind);
  EXPECT_EQ(c.expectedFlags, profile.flags);
  EXPECT_EQ(c.expectedSerid, profile.field16);
  EXPECT_EQ(7u, profile.cfg.field4);
  // "DisplayName" as an integer is not a display name.
  EXPECT_STREQ(L"", profile.displayName.c_str());
  ASSERT_TRUE(left);
  // Taken, and the emptied sub-Params pruned from the agent's own Params too.
  EXPECT_FALSE(left->HasValue(L"cfg"));
  EXPECT_EQ(3, IntOf(left.get(), L"zzNotAField"));
  EXPECT_FALSE(params->HasValue(L"cfg"));
  ASSERT_TRUE(leftInfo);
  EXPECT_EQ(L"kept", TextOf(leftInfo.get(), L"zzInfo"));
  // Clones: the agent's own Params are not handed back.
  EXPECT_NE(params.get(), left.get());
  EXPECT_NE(info.get(), leftInfo.get());
}

INSTANTIATE_TEST_SUITE_P(Writes, FillProductCases, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// The counterpart to the row-driven test, where the display name had the wrong type: with the
// proper types both values reach the profile.
TEST_F(TaskRecordConversionTest, AStringDisplayNameAndACreationDateAreTaken) {
  cProfileEx profile(0xB7);
  Ref<ZQPAR::Params> params = NewParams();
  Ref<ZQPAR::Params> info = NewParams();
  SetText(info.get(), L"DisplayName", L"Nightly scan");
  Ref<ZQPAR::DateTimeValue> date;
  ZQPAR::CreateValue(1600000000L, date.out());
  info->SetValue(L"PRTS_TASK_CREATION_DATE", date.get());
  Ref<ZQPAR::Params> left;
  Ref<ZQPAR::Params> leftInfo;
  bool group = false;
  FillProductTaskFromAgent(link_, profile, L"Scan", L"ods", nullptr, params.get(), info.get(), left.out(),
                           leftInfo.out(), &group);
  EXPECT_STREQ(L"Nightly scan", profile.displayName.c_str());
  EXPECT_EQ(1600000000u, profile.creationDate);
}

// --- the HipsTask local part ---

struct MirrorCase {
  // One field of the mirror to change before it is written back, or none.
  const char* name;
  int changed;  // which mirror differs: -1 none, 0 the further word, 1 the 64-bit value, 2 and 3 the two words
};
const MirrorCase kMirrorCases[] = {{"Equal", -1}, {"FurtherWord", 0}, {"Value64", 1}, {"Word1", 2}, {"Word2", 3}};

class HipsMirrors : public TaskRecordConversionTest, public ::testing::WithParamInterface<MirrorCase> {};

// Copies four values out of the settings, changes at most one and writes them back. The result
// must tell whether anything differed.
TEST_P(HipsMirrors, WriteToHipsReportsAChangeOfAnyMirror) {
  const MirrorCase& c = GetParam();
  CHipsSettings hips;
  // The values differ from one another, so two fields mixed up in the copy would be noticed.
  hips.words9[7] = 11;
  hips.field10 = 0x1234567800000022ull;
  hips.words11[0] = 33;
  hips.words11[1] = 44;
  // Has no counterpart in the mirror and must come through the write unchanged.
  hips.words11[2] = 99;
  cYvHipsTaskLocalSettings local;
  local.ReadFromHips(hips);
  EXPECT_EQ(11u, local.hipsWord108);
  EXPECT_EQ(0x1234567800000022ull, local.hipsValue110);
  EXPECT_EQ(33u, local.hipsWord118);
  EXPECT_EQ(44u, local.hipsWord11C);
  switch (c.changed) {
    case 0:
      local.hipsWord108 = 12;
      break;
    case 1:
      // The low 32 bits stay at 0x22 in both values, so a comparison cut down to 32 bits would see
      // no change.
      local.hipsValue110 = 0x2234567800000022ull;
      break;  // only the high half differs
    case 2:
      local.hipsWord118 = 34;
      break;
    case 3:
      local.hipsWord11C = 45;
      break;
  }
  // False is expected only for the row that changes nothing. After the call the settings must
  // agree with the mirror in all four values, whatever the answer was.
  EXPECT_EQ(c.changed >= 0, local.WriteToHips(hips));
  EXPECT_EQ(local.hipsWord108, hips.words9[7]);
  EXPECT_EQ(local.hipsValue110, hips.field10);
  EXPECT_EQ(local.hipsWord118, hips.words11[0]);
  EXPECT_EQ(local.hipsWord11C, hips.words11[1]);
  EXPECT_EQ(99u, hips.words11[2]);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, HipsMirrors, ::testing::ValuesIn(kMirrorCases),
                         [](const ::testing::TestParamInfo<MirrorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvr::test

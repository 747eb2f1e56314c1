// The task settings synchronizer against the simulated product, through a
// started product link: the interface names, 1185 before integration start
// at every slot, the list, the cached profiles with issues, add against
// apply, the special profiles, the failures, and a password that goes
// agent, product, agent without lying clear in a record, a blob or a freed
// block.
#include "connector/entry/task_settings_synchronizer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "common/params_dump.h"
#include "common/records/app_control_records.h"
#include "common/records/hips_records.h"
#include "common/records/task_records.h"
#include "common/records/updater_records.h"
#include "common/sdk_text_helpers.h"
#include "sdk/agent/zqmxpwd.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent_sdk/control.h"
#include "tests/connector/product_link/product_link_fixture.h"
#include "tests/support/calls_failed_in_turn.h"
#include "tests/support/sdk_test_util.h"
#include "tests/support/vtable_slot.h"

namespace qvr::test {
namespace {

// The secret the password test follows. Its bytes are searched for in the blob and in released
// blocks, so the text must not turn up elsewhere in the test by chance.
constexpr wchar_t kMarker[] = L"Mk7-Secret!";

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

void SetSub(ZQPAR::Params* params, const wchar_t* name, ZQPAR::Params* sub) {
  Ref<ZQPAR::ParamsValue> v;
  ZQPAR::CreateValue(sub, v.out());
  params->SetValue(name, v.get());
}

// An absent name and a null params both come back as an empty Ref, so callers test the Ref and
// need no error handling. The null check is what lets Sub and IntOf be handed the result of a
// failed lookup.
Ref<ZQPAR::Value> Get(ZQPAR::Params* params, const wchar_t* name) {
  Ref<ZQPAR::Value> value;
  if (params != nullptr) params->GetValueNoThrow(name, value.out());
  return value;
}

// The sub-Params of that name (borrowed), or null.
ZQPAR::Params* Sub(ZQPAR::Params* params, const wchar_t* name) {
  // The Ref ends with this call, so the returned pointer is good only while the parent tree still
  // holds the value. Because null passes through Get, Sub(Sub(p, L"cfg"), L"settings") ends in
  // null when either step is missing or is not a params value.
  Ref<ZQPAR::Value> value = Get(params, name);
  if (!value || value->GetType() != ZQPAR::PARAMS_T) return nullptr;
  return As<ZQPAR::ParamsValue>(value.get())->GetValue();
}

// Answers -12345 when the name is missing or holds another type. No test expects that number, so a
// lost field shows up as a failed comparison instead of a crash.
long IntOf(ZQPAR::Params* params, const wchar_t* name) {
  Ref<ZQPAR::Value> value = Get(params, name);
  if (!value || value->GetType() != ZQPAR::INT_T) return -12345;
  return As<ZQPAR::IntValue>(value.get())->GetValue();
}

// The text form of a whole tree, wrapped in a value because ParamsToText takes one. It serves as
// failure output and, in the firewall cache test, as the way to compare two trees for equality.
std::wstring Dump(ZQPAR::Params* params) {
  Ref<ZQPAR::ParamsValue> v;
  ZQPAR::CreateValue(params, v.out());
  return ParamsToText(L"", L"", v.get(), true);
}

// What the agent receives from GetTask, released at the end.
struct ReadTask {
  // Type and task are raw because GetTask fills them through plain pointers; the destructor frees
  // them. Both start null, so a read that raised before setting them leaves nothing to free.
  wchar_t* type = nullptr;
  ZQSCH::Task* task = nullptr;
  Ref<ZQPAR::Params> params;
  Ref<ZQPAR::Params> info;
  // The two raw members need different releases: the SDK's string function for the type and delete
  // for the task. The Refs release params and info by themselves.
  ~ReadTask() {
    ZQSTD_FreeWSTR(type);
    delete task;
  }
};

// Holds a simulated product and a synchronizer that has no link until Start is called. That gap
// lets a test change the product first, or check what happens without a link. The helpers wrap
// reading and writing a task and looking at the product's writes, profiles and trace lines.
class TaskSettingsSynchronizerTest : public ProductLinkTest {
 public:
  // Leaves the product ready but the synchronizer unconnected. A test that wants an unavailable
  // product calls SetReady(false) before Start.
  void SetUp() override {
    ProductLinkTest::SetUp();
    product_ = control_->Product();
    product_->SetReady(true);
    // Created with one reference, which the fixture owns; TearDown gives it back.
    sync_ = new CTaskSettingsSynchronizerImpl();
  }
  void TearDown() override {
    // The connector pointer is borrowed from link_, so it is cleared before the synchronizer goes
    // and before the base fixture tears down.
    sync_->m_pConnector = nullptr;
    // An answer of 0 proves that neither the test nor the synchronizer left a reference behind.
    EXPECT_EQ(0, sync_->Release());
    ProductLinkTest::TearDown();
  }
  // Started, and connected unless the product is made unready first.
  void Start() {
    link_ = std::make_unique<CProductConnector>();
    ASSERT_EQ(0, link_->InitProductConnector(&notifier_));
    // Waits for the link's first watch pass, so that no test runs before the link has looked at
    // the product. A failed ASSERT here leaves only Start, not the test: the connector then stays
    // unset and the operations that follow raise 1185.
    ASSERT_TRUE(WaitFor([&] { return link_->WatchPasses() >= 1; }));
    sync_->m_pConnector = link_.get();
  }
  // Params and info go through local pointers and reach their Refs only if GetTask returns. Type
  // and task are written straight into the struct without freeing what was there, so use a new
  // ReadTask for every read that succeeds.
  void Read(const wchar_t* id, ReadTask& out) {
    ZQPAR::Params* params = nullptr;
    ZQPAR::Params* info = nullptr;
    sync_->GetTask(id, &out.type, &out.task, &params, &info);
    out.params.reset(params);
    out.info.reset(info);
  }
  // Writes a task; the two out-values are released.
  void Write(const wchar_t* id, const wchar_t* type, ZQSCH::Task* task, ZQPAR::Params* params, ZQPAR::Params* info) {
    // Both results are dropped here. A test that cares about them, such as the failed write below,
    // calls PutTask itself.
    Ref<ZQPAR::Params> unused;
    Ref<ZQPAR::Params> remaining;
    sync_->PutTask(id, type, task, params, info, unused.out(), remaining.out());
  }
  // Picks the profile writes made through one slot: 3 is an apply and 9 an add, the same numbers
  // as in the fault names tm.3 and tm.9. The record grows over the whole test, so a test with
  // several writes must remember the earlier size.
  std::vector<velda::testbed::ProfileWrite> Writes(int slot) {
    std::vector<velda::testbed::ProfileWrite> out;
    for (const auto& w : product_->ProfileWrites())
      if (w.slot == slot) out.push_back(w);
    return out;
  }
  // The pointer leads into profiles_, which each call fills anew, so it is void after the next
  // call. Copy the profile before changing it, as the updater tests do.
  const velda::testbed::ProductProfile* Profile(const std::wstring& name) {
    profiles_ = product_->Profiles();
    for (const auto& p : profiles_)
      if (p.name == name) return &p;
    return nullptr;
  }
  // Matches only the start of a line, for messages whose tail is an error text the test does not
  // pin down. rfind with position 0 can match nowhere but at the beginning.
  bool TracedStart(uint32_t level, const std::string& start) {
    const auto lines = control_->TraceLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const auto& line) { return line.level == level && line.text.rfind(start, 0) == 0; });
  }
  bool Traced(uint32_t level, const std::string& text) {
    for (const auto& line : control_->TraceLines())
      if (line.level == level && line.text == text) return true;
    return false;
  }
  // Kind 4 is also what a profile has after being added through PutTask. With the default type the
  // profile takes none of the special paths tested further down.
  void AddProfile(const wchar_t* name, const wchar_t* type = L"ods") {
    velda::testbed::ProductProfile profile;
    profile.name = name;
    profile.type = type;
    profile.kind = 4;
    product_->SetProfile(profile);
  }

  velda::testbed::ProductControl* product_ = nullptr;
  qvr::testbed::agent::RecordingNotifier notifier_;
  CTaskSettingsSynchronizerImpl* sync_ = nullptr;
  // Keeps the snapshot alive that Profile points into.
  std::vector<velda::testbed::ProductProfile> profiles_;
};

// Both names must lead to the same object pointer, and each successful query adds one reference:
// Release then answers 1, the fixture's own.
TEST_F(TaskSettingsSynchronizerTest, AnswersItsTwoNamesOnly) {
  const char* const yes[] = {"ZQCONN::TaskSettingsSynchronizer2", "ZQSTD::ZQBaseQI"};
  for (const char* name : yes) {
    void* out = nullptr;
    EXPECT_TRUE(sync_->QueryInterface(name, &out)) << name;
    EXPECT_EQ(static_cast<void*>(sync_), out) << name;
    EXPECT_EQ(1, sync_->Release());
  }
  // Starts non-null so that the refused query can be seen to reset it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_FALSE(sync_->QueryInterface("ZQCONN::TaskSettingsSynchronizer", &out));
  EXPECT_EQ(nullptr, out);
  auto e = Catch([&] { sync_->QueryInterface("ZQSTD::ZQBaseQI", nullptr); });
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code);
  EXPECT_EQ("ppObject", e.param);
}

// Slots 8 to 11 and 13, called as the agent calls them, before integration
// start, a cached id included; the out-values stay as they were.
TEST_F(TaskSettingsSynchronizerTest, EveryOperationRaises1185WithoutAProductLinkEvenForACachedId) {
  // The write goes through a live link first, so that Firewall is in the cache when the link is
  // taken away. Otherwise the test could not tell whether the link check comes before the cache
  // lookup.
  Start();
  AddProfile(L"Firewall");
  Ref<ZQPAR::Params> params = NewParams();
  Ref<ZQPAR::Params> info = NewParams();
  std::unique_ptr<ZQSCH::Task> task(ZQSCH_CreateTask());
  Write(L"Firewall", L"fw", task.get(), params.get(), info.get());
  sync_->m_pConnector = nullptr;
  // From here on the count covers only the calls made without a link, which must stay at zero.
  control_->ClearCalls();

  // A recognisable address that is never dereferenced. If an operation wrote to an out-value
  // before raising, even a null, the comparison would show it.
  void* const untouched = reinterpret_cast<void*>(0x5A5A5A5A);
  ZQSTD::TYWSTRARR list{nullptr, 0};
  // Calls by position in the vtable and not by method name, so a method added or moved in the
  // interface breaks the test even if the source still compiles.
  auto e = Catch([&] { CallSlot<void>(sync_, 8, &list); });
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, e.code);
  EXPECT_EQ(nullptr, list.items);
  wchar_t* type = static_cast<wchar_t*>(untouched);
  ZQSCH::Task* read = static_cast<ZQSCH::Task*>(untouched);
  ZQPAR::Params* p = static_cast<ZQPAR::Params*>(untouched);
  ZQPAR::Params* i = static_cast<ZQPAR::Params*>(untouched);
  e = Catch([&] { CallSlot<void>(sync_, 9, L"Firewall", &type, &read, &p, &i); });
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, e.code);
  EXPECT_EQ(untouched, static_cast<void*>(type));
  EXPECT_EQ(untouched, static_cast<void*>(read));
  EXPECT_EQ(untouched, static_cast<void*>(p));
  EXPECT_EQ(untouched, static_cast<void*>(i));
  e = Catch([&] { CallSlot<void>(sync_, 10, L"Firewall", L"fw", task.get(), params.get(), info.get(), &p, &i); });
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, e.code);
  EXPECT_EQ(untouched, static_cast<void*>(p));
  e = Catch([&] { CallSlot<bool>(sync_, 11, L"Firewall"); });
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, e.code);
  e = Catch([&] { CallSlot<wchar_t*>(sync_, 13, L"ods"); });
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, e.code);
  EXPECT_EQ(0u, control_->Calls().size());
}

// The names are compared sorted because their order is the link's business. The trace line,
// however, must list them in the order they were handed out, so it is built from the unsorted
// list.
TEST_F(TaskSettingsSynchronizerTest, ListsTheProductsTasks) {
  Start();
  product_->AddTaskProfiles();
  SdkWStringArray ids;
  sync_->GetTasksList(ids.get());
  std::vector<std::wstring> got;
  for (unsigned long k = 0; k < ids.Count(); ++k) got.push_back(ids.At(k));
  // The listed tasks of the tree and of "Protection" (in the order the link
  // gives them); the children of "SW_PDM" are not tasks of their own.
  std::vector<std::wstring> expected = {L"Hips",    L"HipsTask",  L"SW_PDM",       L"EntAppControl",  L"SW2",
                                        L"Updater", L"GroupScan", L"Scan_Objects", L"FileProtection", L"WebProtection"};
  std::sort(expected.begin(), expected.end());
  std::vector<std::wstring> sorted = got;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(expected, sorted);
  std::wstring joined;
  for (size_t k = 0; k < got.size(); ++k) joined += (k ? L", " : L"") + got[k];
  // Narrowing each character one by one is enough here because all the expected ids are plain
  // ASCII. The 10 must be changed along with the expected list.
  EXPECT_TRUE(Traced(400, "CON\tTask::GetTasksList. tasks: 10 (" + std::string(joined.begin(), joined.end()) + ")"));
}

// The product is made unready before the link starts, so the synchronizer has a connector but no
// connection. That is why the answer is 1195 and not the 1185 of a missing connector.
TEST_F(TaskSettingsSynchronizerTest, AListThatCannotBeReadRaises1195) {
  product_->SetReady(false);
  Start();
  SdkWStringArray ids;
  auto e = Catch([&] { sync_->GetTasksList(ids.get()); });
  EXPECT_EQ(ZQSTDERR_PRODUCT_UNAVAILABLE, e.code);
  EXPECT_EQ(0u, ids.Count());
}

// The product copies each profile's texts and children into the tree it
// hands over through the framework's text import, heap and record creation.
// Whichever of them fails, or answers success without doing it, the list is
// the whole list or 1195 with nothing handed over: never a task dropped or
// listed without its name.
TEST_F(TaskSettingsSynchronizerTest, ATreeTheProductCannotCopyWholeRaises1195AndListsNothing) {
  Start();
  product_->AddTaskProfiles();
  // Hands back the caught error and fills in the names, so the clean run and every faulty run are
  // judged by the same code.
  auto list = [&](std::vector<std::wstring>& names) {
    SdkWStringArray ids;
    const auto e = Catch([&] { sync_->GetTasksList(ids.get()); });
    for (unsigned long k = 0; k < ids.Count(); ++k) names.push_back(ids.At(k));
    return e;
  };
  // Only the calls of the clean run that follows are kept; they are the ones that will be made to
  // fail. The names from that run are the yardstick for a whole list.
  control_->ClearCalls();
  std::vector<std::wstring> whole;
  ASSERT_FALSE(list(whole).thrown);
  const std::vector<int> raised =
      FailCallsInTurn(*control_, control_->Calls(),
                      {{"func.38.0a02700b", velda::kErrOutOfMemory},
                       {"func.38.0a02700b", velda::kOk},
                       {"sys.53", velda::kErrOutOfMemory},
                       {"sys.52", velda::kErrOutOfMemory},
                       {"root.30", velda::kErrOutOfMemory}},
                      [&](const CallFault& fault, int n) {
                        // A run may still succeed under a fault, but then it must give exactly the
                        // clean run's names in the same order. A run that raises must give 1195
                        // and no names. The answer tells the driver which of the two happened.
                        std::vector<std::wstring> names;
                        const auto e = list(names);
                        if (!e.thrown) {
                          EXPECT_EQ(whole, names) << fault.op << " #" << n << " answering " << fault.answer;
                          return false;
                        }
                        EXPECT_EQ(ZQSTDERR_PRODUCT_UNAVAILABLE, e.code) << fault.op << " #" << n;
                        EXPECT_TRUE(names.empty()) << fault.op << " #" << n;
                        return true;
                      });
  // Each fault must have raised at least once; without this check, a fault that never hit anything
  // would pass unnoticed.
  for (int count : raised) EXPECT_GT(count, 0);
}

// Follows one cached profile through its life: the write still reaches the product, reads are then
// answered without it, and a delete drops the cache entry so that the next read asks the product
// again.
TEST_F(TaskSettingsSynchronizerTest, AFirewallWriteAnswersLaterReadsFromItsCacheUntilDeleted) {
  Start();
  AddProfile(L"Firewall");
  Ref<ZQPAR::Params> params = NewParams();
  Ref<ZQPAR::Params> cfg = NewParams();
  SetInt(cfg.get(), L"enabled", 1);
  SetSub(params.get(), L"cfg", cfg.get());
  SetInt(params.get(), L"zzKept", 5);
  Ref<ZQPAR::Params> info = NewParams();
  SetText(info.get(), L"DisplayName", L"Firewall rules");
  std::unique_ptr<ZQSCH::Task> task(ZQSCH_CreateTask());
  // A value set on purpose, so that the task read back can be told from a freshly created one.
  task->SetStartDelta(4000);
  // The dumps are taken before the write, so the comparison rests on what the agent passed in even
  // if PutTask changes the trees it is given.
  const std::wstring wroteParams = Dump(params.get());
  const std::wstring wroteInfo = Dump(info.get());
  Write(L"Firewall", L"fw", task.get(), params.get(), info.get());
  EXPECT_EQ(1u, Writes(3).size());

  // Zeroes the counters, so that tm.2 shows whether a read asked the product: 0 after the two
  // cached reads, and 1 after the read that follows the delete.
  control_->ClearCalls();
  ReadTask first, second;
  Read(L"Firewall", first);
  Read(L"Firewall", second);
  EXPECT_EQ(0u, control_->CallCount("tm.2"));
  EXPECT_STREQ(L"fw", first.type);
  ASSERT_NE(nullptr, first.task);
  EXPECT_NE(task.get(), first.task);
  EXPECT_EQ(4000, first.task->GetStartDelta());
  // What the agent wrote, the fields the product took included.
  ASSERT_TRUE(first.params);
  EXPECT_EQ(wroteParams, Dump(first.params.get()));
  // Guards the comparison above: if the dump did not show the nested field, two equal texts would
  // prove little.
  EXPECT_NE(std::wstring::npos, wroteParams.find(L"enabled")) << wroteParams;
  EXPECT_EQ(wroteInfo, Dump(first.info.get()));
  // New clones every time.
  EXPECT_NE(first.task, second.task);
  EXPECT_NE(first.params.get(), second.params.get());
  EXPECT_NE(first.info.get(), second.info.get());
  EXPECT_NE(params.get(), first.params.get());
  EXPECT_TRUE(Traced(400, "CON\tTask::GetTask: Using cache"));

  EXPECT_TRUE(sync_->DeleteTask(L"Firewall"));
  EXPECT_TRUE(Traced(400, "CON\tTask::DeleteTask: Cache erased."));
  ReadTask after;
  auto e = Catch([&] { Read(L"Firewall", after); });
  EXPECT_EQ(ZQSTDERR_OBJECT_NOT_FOUND, e.code);
  // Counted since the clear above the first read, so the single call belongs to the read after the
  // delete.
  EXPECT_EQ(1u, control_->CallCount("tm.2"));
}

// The match is on the whole name and minds case: netwatch fails on its first letter, and Firewall2
// fails although Firewall is a cached name.
TEST_F(TaskSettingsSynchronizerTest, OnlyTheExactNamesAreProfilesWithIssues) {
  EXPECT_TRUE(CTaskSettingsSynchronizerImpl::IsProfileWithIssues(L"NetWatch"));
  EXPECT_TRUE(CTaskSettingsSynchronizerImpl::IsProfileWithIssues(L"EntAppControllerService"));
  EXPECT_FALSE(CTaskSettingsSynchronizerImpl::IsProfileWithIssues(L"netwatch"));
  EXPECT_FALSE(CTaskSettingsSynchronizerImpl::IsProfileWithIssues(L"Firewall2"));
}

// The two writes differ only in whether the product already has the id. The unknown one must go
// through slot 9 and the known one through slot 3, each exactly once.
TEST_F(TaskSettingsSynchronizerTest, AnUnknownTaskIsAddedAndAKnownOneApplied) {
  Start();
  AddProfile(L"Known");
  Ref<ZQPAR::Params> params = NewParams();
  Ref<ZQPAR::Params> info = NewParams();
  std::unique_ptr<ZQSCH::Task> task(ZQSCH_CreateTask());
  Write(L"New$ty000001", L"ods", task.get(), params.get(), info.get());
  Write(L"Known", L"ods", task.get(), params.get(), info.get());
  const auto added = Writes(9);
  ASSERT_EQ(1u, added.size());
  EXPECT_EQ(L"New$ty000001", added[0].name);
  // The add passes flags 0, yet the profile it leaves in the product ends with flags 1, as checked
  // below. The two words must not be confused.
  EXPECT_EQ(0u, added[0].flags);
  const auto applied = Writes(3);
  ASSERT_EQ(1u, applied.size());
  EXPECT_EQ(L"Known", applied[0].name);
  const auto* known = Profile(L"New$ty000001");
  ASSERT_NE(nullptr, known);
  EXPECT_EQ(4, known->kind);
  EXPECT_EQ(1u, known->flags);
}

TEST_F(TaskSettingsSynchronizerTest, AFailedWriteRaises1196AndLeavesCachesAndOutValuesAlone) {
  Start();
  AddProfile(L"Firewall");
  Ref<ZQPAR::Params> params = NewParams();
  Ref<ZQPAR::Params> info = NewParams();
  SetInt(params.get(), L"zzFirst", 1);
  std::unique_ptr<ZQSCH::Task> task(ZQSCH_CreateTask());
  // Fills the cache with a good copy; the failing write must leave that copy as it is.
  Write(L"Firewall", L"fw", task.get(), params.get(), info.get());

  control_->Fail("tm.3", static_cast<velda::result_t>(0x80000040u));
  // The second write differs from the first in both type and content, so either one leaking into
  // the cache would be seen in the read at the end.
  Ref<ZQPAR::Params> second = NewParams();
  SetInt(second.get(), L"zzSecond", 2);
  // PutTask is called directly here because Write would hide the out-values. The marker addresses
  // show that a failed write does not even null them.
  ZQPAR::Params* unused = reinterpret_cast<ZQPAR::Params*>(0x5A5A5A5A);
  ZQPAR::Params* remaining = reinterpret_cast<ZQPAR::Params*>(0x5A5A5A5A);
  auto e =
      Catch([&] { sync_->PutTask(L"Firewall", L"other", task.get(), second.get(), info.get(), &unused, &remaining); });
  EXPECT_EQ(ZQSTDERR_TASK_WRITE_FAILED, e.code);
  EXPECT_EQ(reinterpret_cast<ZQPAR::Params*>(0x5A5A5A5A), unused);
  EXPECT_EQ(reinterpret_cast<ZQPAR::Params*>(0x5A5A5A5A), remaining);
  EXPECT_TRUE(TracedStart(300, "CON\tTask::PutTask Firewall failed. Error = "));

  ReadTask cached;
  Read(L"Firewall", cached);
  EXPECT_STREQ(L"fw", cached.type);
  EXPECT_EQ(1, IntOf(cached.params.get(), L"zzFirst"));
  EXPECT_FALSE(cached.params->HasValue(L"zzSecond"));
}

// The agent always passes them; a null one is refused before anything is
// asked of the product.
TEST_F(TaskSettingsSynchronizerTest, AWriteWithANullArgumentRaises1187NamingIt) {
  Start();
  Ref<ZQPAR::Params> params = NewParams();
  Ref<ZQPAR::Params> info = NewParams();
  struct Row {
    const wchar_t* id;
    const wchar_t* type;
    ZQPAR::Params* params;
    ZQPAR::Params* info;
    const char* name;
  };
  // Each row has exactly one null, and the error must name that argument. The task is null in
  // every row and is never the one named, so a null task is accepted.
  const Row rows[] = {{nullptr, L"ods", params.get(), info.get(), "szTaskId"},
                      {L"Scan", nullptr, params.get(), info.get(), "szTaskType"},
                      {L"Scan", L"ods", nullptr, info.get(), "pParams"},
                      {L"Scan", L"ods", params.get(), nullptr, "pInfo"}};
  control_->ClearCalls();
  for (const Row& row : rows) {
    auto e = Catch([&] { Write(row.id, row.type, nullptr, row.params, row.info); });
    EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, e.code) << row.name;
    EXPECT_EQ(row.name, e.param);
  }
  // The refusal comes before the product is asked whether the task exists.
  EXPECT_EQ(0u, control_->CallCount("tm.2"));
}

// The id is unknown to the product, so the write goes to the add slot, which is the one made to
// fail.
TEST_F(TaskSettingsSynchronizerTest, AnAddThatFailsRaises1196) {
  Start();
  control_->Fail("tm.9", static_cast<velda::result_t>(0x80000040u));
  Ref<ZQPAR::Params> params = NewParams();
  Ref<ZQPAR::Params> info = NewParams();
  auto e = Catch([&] { Write(L"Brand$ty000002", L"ods", nullptr, params.get(), info.get()); });
  EXPECT_EQ(ZQSTDERR_TASK_WRITE_FAILED, e.code);
}

// The task's id and type reach the product record through the framework's
// text import, which grows the text on the framework heap; when either
// fails, no task is written under an empty name.
TEST_F(TaskSettingsSynchronizerTest, AnIdTheFrameworkFailsToCopyRaises1196AndWritesNothing) {
  Start();
  const char* const failingCalls[] = {"func.38.0a02700b", "sys.53"};
  for (const char* op : failingCalls) {
    Ref<ZQPAR::Params> params = NewParams();
    Ref<ZQPAR::Params> info = NewParams();
    control_->ClearCalls();
    control_->Fail(op, velda::kErrOutOfMemory, 0, -1);
    // Both faults strike while the record is being filled, so neither write slot may be reached.
    auto e = Catch([&] { Write(L"Brand$ty000002", L"ods", nullptr, params.get(), info.get()); });
    // Lifted before the next round, so that each call is tested with its own fault alone.
    control_->ClearFaults();
    EXPECT_EQ(ZQSTDERR_TASK_WRITE_FAILED, e.code) << op;
    EXPECT_EQ(0u, control_->CallCount("tm.9")) << op;
    EXPECT_EQ(0u, control_->CallCount("tm.3")) << op;
    EXPECT_EQ(nullptr, Profile(L"")) << op;
  }
}

// The same read of the same missing id gives two different errors. While the product lives, the
// task is simply not there (1186); once it is killed, nothing can be said about the task (1195).
TEST_F(TaskSettingsSynchronizerTest, AMissingTaskRaises1186WhileTheTaskManagerLivesAnd1195Otherwise) {
  Start();
  ReadTask none;
  auto e = Catch([&] { Read(L"NoSuchTask", none); });
  EXPECT_EQ(ZQSTDERR_OBJECT_NOT_FOUND, e.code);
  EXPECT_TRUE(Traced(300, "CON\tTask::GetTask NoSuchTask failed."));
  EXPECT_EQ(nullptr, none.type);
  product_->Kill();
  e = Catch([&] { Read(L"NoSuchTask", none); });
  EXPECT_EQ(ZQSTDERR_PRODUCT_UNAVAILABLE, e.code);
}

// A delete the product refuses is a false answer and not an exception, unlike a read of the same
// missing id.
TEST_F(TaskSettingsSynchronizerTest, ARefusedDeleteAnswersFalse) {
  Start();
  EXPECT_FALSE(sync_->DeleteTask(L"NoSuchTask"));
  AddProfile(L"Gone");
  EXPECT_TRUE(sync_->DeleteTask(L"Gone"));
  EXPECT_EQ(nullptr, Profile(L"Gone"));
}

TEST_F(TaskSettingsSynchronizerTest, NewTaskIdsCountUp) {
  Start();
  SdkWString first(sync_->GetNewTaskId(L"ods"));
  SdkWString second(sync_->GetNewTaskId(L"ods"));
  ASSERT_NE(nullptr, first.get());
  const std::wstring id = first.get();
  ASSERT_GT(id.size(), 9u);
  // The id must end in $ty and six more characters. For a twelve-character id such as
  // New$ty000001, size minus 9 is 3, and the three characters from there are $ty. The size check
  // above keeps the subtraction from wrapping round.
  EXPECT_EQ(L"$ty", id.substr(id.size() - 9, 3)) << id;
  EXPECT_NE(std::wstring(first.get()), std::wstring(second.get()));
}

// --- the special profiles ---

TEST_F(TaskSettingsSynchronizerTest, HipsTaskIsReadAsTheLocalPartOfTheHipsSettings) {
  Start();
  product_->AddTaskProfiles();
  ReadTask hips;
  Read(L"HipsTask", hips);
  ZQPAR::Params* settings = Sub(Sub(hips.params.get(), L"cfg"), L"settings");
  ASSERT_NE(nullptr, settings) << Dump(hips.params.get());
  EXPECT_EQ(86400, IntOf(settings, L"hipsWord108")) << Dump(settings);
  EXPECT_EQ(1, IntOf(settings, L"hipsWord118"));
  EXPECT_EQ(30, IntOf(settings, L"hipsWord11C"));
}

// A settings record the product already put in the holder makes way for
// the local record (none of it is left behind: the fixture counts blocks).
TEST_F(TaskSettingsSynchronizerTest, HipsTaskReadReplacesWhatTheProductPutInTheHolder) {
  Start();
  product_->AddTaskProfiles();
  velda::testbed::ProductProfile task = *Profile(L"HipsTask");
  // Gives HipsTask a full Hips settings record in the product, so that the holder is already
  // filled when the local record has to go in.
  task.settingsSerid = CHipsSettings::eSerId;
  product_->SetProfile(task);
  ReadTask hips;
  Read(L"HipsTask", hips);
  ZQPAR::Params* settings = Sub(Sub(hips.params.get(), L"cfg"), L"settings");
  ASSERT_NE(nullptr, settings);
  EXPECT_EQ(86400, IntOf(settings, L"hipsWord108")) << Dump(settings);
  // A field left over from the full record would mean that the two were merged and not replaced.
  EXPECT_FALSE(settings->HasValue(L"resources")) << Dump(settings);
}

// HipsTask itself is still there; only the profile its settings come from is gone. The read fails
// as a whole and does not hand over a task without settings.
TEST_F(TaskSettingsSynchronizerTest, HipsTaskUnreadableHipsRaises1195) {
  Start();
  product_->AddTaskProfiles();
  product_->RemoveProfile(L"Hips");
  ReadTask hips;
  auto e = Catch([&] { Read(L"HipsTask", hips); });
  EXPECT_EQ(ZQSTDERR_PRODUCT_UNAVAILABLE, e.code);
  EXPECT_TRUE(Traced(300, "CON\tTask::GetTask. Failed to get cYvHipsTaskLocalSettings."));
}

TEST_F(TaskSettingsSynchronizerTest, HipsTaskWritesHipsOnlyWhenAMirrorChangedAndItselfWithoutSettings) {
  Start();
  product_->AddTaskProfiles();
  // 86400 is the value already in the product, so the first pass changes nothing and writes
  // HipsTask alone. 3600 is a real change, so Hips is written first and HipsTask after it.
  for (long further : {86400L, 3600L}) {
    ReadTask hips;
    Read(L"HipsTask", hips);
    ZQPAR::Params* settings = Sub(Sub(hips.params.get(), L"cfg"), L"settings");
    ASSERT_NE(nullptr, settings);
    SetInt(settings, L"hipsWord108", further);
    // Writes from the earlier pass are still on record, so only those from this index on belong to
    // the present one.
    const size_t before = Writes(3).size();
    Write(L"HipsTask", L"hipstask", hips.task, hips.params.get(), hips.info.get());
    const auto writes = Writes(3);
    std::vector<std::wstring> names;
    for (size_t k = before; k < writes.size(); ++k) names.push_back(writes[k].name);
    if (further == 86400L) {
      EXPECT_EQ(std::vector<std::wstring>{L"HipsTask"}, names);
    } else {
      EXPECT_EQ((std::vector<std::wstring>{L"Hips", L"HipsTask"}), names);
      EXPECT_TRUE(Traced(300, "CON\tTask::PutTask. Local cYvHipsTaskLocalSettings were changed."));
      EXPECT_EQ(3600u, Profile(L"Hips")->hipsWord108);
    }
    // HipsTask never carries settings of its own to the product, changed or not: they belong to
    // Hips.
    EXPECT_EQ(0u, Profile(L"HipsTask")->settingsSerid);
  }
}

// The list itself must still be there and be empty; a missing list would fail the assertion before
// it.
TEST_F(TaskSettingsSynchronizerTest, SwPdmIsReadWithoutItsSubProfiles) {
  Start();
  product_->AddTaskProfiles();
  ReadTask pdm;
  Read(L"SW_PDM", pdm);
  ZQPAR::Params* list = Sub(Sub(pdm.params.get(), L"profiles"), L"list");
  ASSERT_NE(nullptr, list) << Dump(pdm.params.get());
  EXPECT_TRUE(ValueNames(list).empty()) << Dump(pdm.params.get());
}

// The profile exists, but for kind 4 its local settings are read from a separate store. Nothing
// has been stored yet, so the read fails as if the task were missing.
TEST_F(TaskSettingsSynchronizerTest, AnUpdaterOfKind4ReadsItsStoredLocalSettingsAndFailsWith1186WithoutThem) {
  Start();
  product_->AddTaskProfiles();
  ReadTask updater;
  auto e = Catch([&] { Read(L"Updater", updater); });
  EXPECT_EQ(ZQSTDERR_OBJECT_NOT_FOUND, e.code);
  EXPECT_TRUE(TracedStart(300, "CON\tTask::GetTask Updater failed. [UPD] Failed to get LocalMobileSettings, "));
}

TEST_F(TaskSettingsSynchronizerTest, AnUpdaterWriteKeepsItsLocalSettingsApartAndTheReadGivesThemBack) {
  Start();
  product_->AddTaskProfiles();
  Ref<ZQPAR::Params> params = NewParams();
  Ref<ZQPAR::Params> info = NewParams();
  std::unique_ptr<ZQSCH::Task> task(ZQSCH_CreateTask());
  Write(L"Updater", L"updater", task.get(), params.get(), info.get());
  // Exactly one call to the store, and it is a write. The value is kept under the profile's name,
  // so each updater task has its own.
  const auto calls = product_->StoredSettingsCalls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_TRUE(calls[0].store);
  EXPECT_EQ("Updater", calls[0].profile);
  EXPECT_EQ("LocalMobileSettings", calls[0].valueName);
  EXPECT_EQ(cLocalMobileSettings::eSerId, calls[0].serid);
  // The product's profile keeps its updater settings.
  EXPECT_EQ(cUpdaterSettings::eSerId, Profile(L"Updater")->settingsSerid);
  EXPECT_TRUE(Traced(500, "CON\tTask::PutTask Updater. [UPD] LocalMobileSettings stored."));

  ReadTask updater;
  Read(L"Updater", updater);
  EXPECT_TRUE(Traced(500, "CON\tTask::GetTask Updater. [UPD] LocalMobileSettings retreived."));
  ZQPAR::Params* settings = Sub(Sub(updater.params.get(), L"cfg"), L"settings");
  ASSERT_NE(nullptr, settings) << Dump(updater.params.get());
  // The record's id tells which settings came back: the local ones from the store and not the
  // updater settings that the profile still holds.
  EXPECT_EQ(static_cast<long>(cLocalMobileSettings::eSerId), IntOf(settings, L"unique_id")) << Dump(settings);
}

TEST_F(TaskSettingsSynchronizerTest, AnUpdaterOfAnotherKindIsReadAsTheProductHasIt) {
  Start();
  product_->AddTaskProfiles();
  velda::testbed::ProductProfile updater = *Profile(L"Updater");
  // The kind alone decides the path: with 2 the store is never touched, and the settings read are
  // the updater settings from the profile.
  updater.kind = 2;
  product_->SetProfile(updater);
  ReadTask read;
  Read(L"Updater", read);
  EXPECT_TRUE(product_->StoredSettingsCalls().empty());
  ZQPAR::Params* settings = Sub(Sub(read.params.get(), L"cfg"), L"settings");
  ASSERT_NE(nullptr, settings);
  EXPECT_EQ(static_cast<long>(cUpdaterSettings::eSerId), IntOf(settings, L"unique_id")) << Dump(settings);
}

// The order matters to a caller: the profile is applied first and the local settings are stored
// after it. When the store fails, the caller gets 1196 although the product has already taken the
// profile.
TEST_F(TaskSettingsSynchronizerTest, AFailedLocalSettingsStoreRaises1196AfterTheProfileWasWritten) {
  Start();
  product_->AddTaskProfiles();
  control_->Fail("service.ProductServices.4", static_cast<velda::result_t>(0x80000040u));
  Ref<ZQPAR::Params> params = NewParams();
  Ref<ZQPAR::Params> info = NewParams();
  auto e = Catch([&] { Write(L"Updater", L"updater", nullptr, params.get(), info.get()); });
  EXPECT_EQ(ZQSTDERR_TASK_WRITE_FAILED, e.code);
  EXPECT_EQ(1u, Writes(3).size());
  EXPECT_TRUE(TracedStart(300, "CON\tTask::PutTask Updater failed. [UPD] Can't store LocalMobileSettings, "));
}

TEST_F(TaskSettingsSynchronizerTest, EntAppControlIsReadWithDefaultSettingsAndWrittenAsTheProductHasIt) {
  Start();
  product_->AddTaskProfiles();
  ReadTask app;
  Read(L"EntAppControl", app);
  ZQPAR::Params* settings = Sub(Sub(app.params.get(), L"cfg"), L"settings");
  ASSERT_NE(nullptr, settings) << Dump(app.params.get());
  // The agent's own word is the one field that survives the write.
  ZQPAR::Params* cfg = Sub(app.params.get(), L"cfg");
  // Set on cfg itself and not inside its settings, which on the read were defaults. The product's
  // own settings type must still be there after the write.
  SetInt(cfg, L"enabled", 9);
  Write(L"EntAppControl", L"appctl", app.task, app.params.get(), app.info.get());
  ASSERT_EQ(1u, Writes(3).size());
  EXPECT_EQ(cEntAppControlSettings::eSerId, Profile(L"EntAppControl")->settingsSerid);
}

struct FlagCase {
  const char* name;
  const wchar_t* writeAs;  // the id written
  bool group;
  uint32_t expected;  // the flag word the product ends with
};
// The product's word starts at 5 and the agent sends 7. A known task ends with 5, the product's; a
// group task with 7, the agent's; a new task has no earlier word to restore and ends with the 2 of
// a fresh record.
const FlagCase kFlagCases[] = {
    {"KnownTaskGetsItsProductWordBack", L"Updater", false, 5},
    {"GroupTaskKeepsTheAgentsWord", L"Updater", true, 7},
    {"NewTaskGetsTheWordOfAFreshRecord", L"Update$ty000003", false, 2},
};

class FlagWords : public TaskSettingsSynchronizerTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FlagWords, AreKeptForAGroupTaskAndRestoredOtherwise) {
  const FlagCase& c = GetParam();
  Start();
  product_->AddTaskProfiles();
  // An updater of another kind: its settings travel as they are.
  velda::testbed::ProductProfile updater = *Profile(L"Updater");
  updater.kind = 2;
  updater.settingsFlag = 5;
  product_->SetProfile(updater);
  ReadTask read;
  Read(L"Updater", read);
  ZQPAR::Params* settings = Sub(Sub(read.params.get(), L"cfg"), L"settings");
  ASSERT_NE(nullptr, settings) << Dump(read.params.get());
  SetInt(settings, L"enabled", 7);
  // The value is 0 on purpose: it is enough for the name to be present in info to make the task a
  // group task.
  if (c.group) SetInt(read.info.get(), L"PRTS_TASK_GROUPID", 0);
  // In the new-task case, what was read from Updater is written under another id, so the product
  // has no profile of that name yet.
  Write(c.writeAs, L"updater", read.task, read.params.get(), read.info.get());
  const auto* written = Profile(c.writeAs);
  ASSERT_NE(nullptr, written);
  EXPECT_EQ(cUpdaterSettings::eSerId, written->settingsSerid);
  EXPECT_EQ(c.expected, written->settingsFlag);
  // A group task has the 0x10 bit set on top of the 0x1 that the other tasks have.
  EXPECT_EQ(c.group ? 0x11u : 0x1u, written->flags);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Writes, FlagWords, ::testing::ValuesIn(kFlagCases),
                         [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

// --- the account ---

TEST_F(TaskSettingsSynchronizerTest, APasswordGoesAgentProductAgentWithoutLyingClearAnywhere) {
  Start();
  product_->AddTaskProfiles();
  // Both watches are set before the first read, so every block released on the way to the product
  // and back is looked at.
  control_->WatchFreedHeapBlocks(kMarker);
  const auto* markerBytes = reinterpret_cast<const unsigned char*>(kMarker);
  // The bytes leave out the terminator: eleven characters of two bytes give 22. A copy without a
  // closing null is therefore found as well.
  const std::vector<unsigned char> marker(markerBytes, markerBytes + (sizeof(kMarker) - sizeof(wchar_t)));
  ZqmxstdControl()->WatchReleasedBinaries(marker);

  {
    // An inner scope, so that the agent's copies of the task and the password value are released
    // while the watches are on and before the second read.
    ReadTask scan;
    Read(L"Scan_Objects", scan);
    SetText(scan.params.get(), L"zqprts-TaskAccountUser", L"operator");
    void* blob = nullptr;
    unsigned long size = 0;
    // The agent hands its password over already protected, never as clear text, so the test must
    // do the same.
    ASSERT_EQ(0, ZQMXPWD::ProtectDataLocally(marker.data(), static_cast<unsigned long>(marker.size()), &blob, &size));
    Ref<ZQPAR::BinaryValue> value;
    ZQPAR::CreateValue(blob, size, value.out());
    ZQMXPWD::Free(blob);
    scan.params->SetValue(L"zqprts-TaskAccountPassword", value.get());
    Write(L"Scan_Objects", L"ods", scan.task, scan.params.get(), scan.info.get());
  }
  const auto* stored = Profile(L"Scan_Objects");
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(L"operator", stored->accountName);
  EXPECT_EQ(std::wstring::npos, stored->accountPassword.find(kMarker));
  // The product must hold the password in its own wrapped form, recognised by this prefix; merely
  // lacking the clear text would not be enough.
  EXPECT_EQ(0u, stored->accountPassword.rfind(L"{vp:", 0)) << stored->accountPassword;

  ReadTask again;
  Read(L"Scan_Objects", again);
  Ref<ZQPAR::Value> blob = Get(again.params.get(), L"zqprts-TaskAccountPassword");
  ASSERT_TRUE(blob);
  auto* binary = As<ZQPAR::BinaryValue>(blob.get());
  const auto* data = static_cast<const unsigned char*>(binary->GetData());
  // search answers the end of the range when it finds nothing, so equality means that the clear
  // bytes are nowhere in the blob.
  EXPECT_EQ(data + binary->GetSize(), std::search(data, data + binary->GetSize(), marker.begin(), marker.end()));
  void* clear = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(0, ZQMXPWD::UnprotectData(binary->GetData(), binary->GetSize(), &clear, &size));
  // The length comes from the returned size, 22 bytes for 11 characters, because the protected
  // bytes had no terminator.
  EXPECT_EQ(std::wstring(kMarker), std::wstring(static_cast<wchar_t*>(clear), size / sizeof(wchar_t)));
  ::SecureZeroMemory(clear, size);
  // Freed only after the wipe above; otherwise the test's own clear copy would lie in a freed
  // block.
  ZQMXPWD::Free(clear);

  // Checked last, after both directions and the clean-up have released their blocks.
  EXPECT_EQ(0u, control_->FreedHeapBlocksHoldingMarker());
  EXPECT_EQ(0, ZqmxstdControl()->ReleasedBinariesHoldingMarker());
  control_->WatchFreedHeapBlocks(L"");
}

}  // namespace
}  // namespace qvr::test

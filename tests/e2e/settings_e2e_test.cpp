// End to end: through the built QVRCon.dll's exports, the agent writes a
// product settings section and a policy section against the simulated
// product and reads both back; and every section and task the product offers
// is read, written back unchanged and read again, equal value by value.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/records/framework_binding.h"
#include "common/records/task_records.h"
#include "sdk/agent/zqconn.h"
#include "sdk/agent/zqsch.h"
#include "testbed/agent/product_installation.h"
#include "testbed/agent/recording_notifier.h"
#include "testbed/agent/simulated_agent.h"
#include "testbed/agent/simulated_product_control.h"
#include "tests/connector/network_lists/params_text.h"
#include "tests/support/sdk_test_util.h"

namespace {

using qvr::test::Catch;
using qvr::test::NewParams;
using qvr::test::ParamsText;
using qvr::test::Ref;
using qvr::testbed::agent::ProductInstallation;
using qvr::testbed::agent::RecordingNotifier;
using qvr::testbed::agent::SimulatedAgent;

void SetInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  Ref<ZQPAR::IntValue> v;
  ZQPAR::CreateValue(number, v.out());
  params->SetValue(name, v.get());
}

// The checks run in this order because each one guards the next: v holds nothing to ask for a type
// until the lookup succeeds, and the cast to IntValue is valid once the type is INT_T. A missing
// name, a value of another type and a different number all give false.
bool HasInt(ZQPAR::Params* params, const wchar_t* name, long number) {
  Ref<ZQPAR::Value> v;
  return params->GetValueNoThrow(name, v.out()) && v->GetType() == ZQPAR::INT_T &&
         static_cast<ZQPAR::IntValue*>(v.get())->GetValue() == number;
}

TEST(SettingsE2E, ASettingsSectionAndAPolicySectionAreWrittenAndReadBack) {
  // Declared before the agent, so it is destroyed after it: the installation outlives the loaded
  // module on every way out of the test.
  ProductInstallation product(L"");
  ASSERT_TRUE(product.Written());
  SimulatedAgent agent;
  ASSERT_TRUE(agent.Load()) << "LoadLibraryW failed: " << agent.LastError();
  ZQCONN::Connector* root = agent.CreateConnector();
  ASSERT_NE(nullptr, root);
  RecordingNotifier notifier;
  // Catch turns a raise into a result with a thrown flag, so a failed call becomes a test failure
  // with its code instead of an exception that leaves the test body.
  ASSERT_FALSE(Catch([&] { root->StartIntegration(&notifier); }).thrown);
  // The connect reports the protection's state once the product is linked.
  ASSERT_TRUE(notifier.WaitFor([](const auto& calls) { return !calls.empty(); }));

  Ref<ZQCONN::SettingsSynchronizer> settings, policy;
  root->GetProductSettingsSynchronizer(settings.out());
  root->GetPolicySettingsSynchronizer(policy.out());
  ASSERT_TRUE(settings && policy);

  // A profile with issues answers from what its write returned.
  Ref<ZQPAR::Params> input = NewParams();
  SetInt(input.get(), L"rule", 5);
  Ref<ZQPAR::Params> left;
  ASSERT_FALSE(Catch([&] { settings->PutSection(L"Firewall", input.get(), left.out()); }).thrown);
  Ref<ZQPAR::Params> read;
  ASSERT_FALSE(Catch([&] { settings->GetSection(L"Firewall", 0, read.out()); }).thrown);
  ASSERT_TRUE(read);
  EXPECT_TRUE(HasInt(read.get(), L"rule", 5));

  Ref<ZQPAR::Params> section;
  // The policy section is read first and the same Params are written back, so the write carries
  // content the product itself produced and the test needs no knowledge of the section's layout.
  auto e = Catch([&] { policy->GetSection(L"SW2U", 0, section.out()); });
  ASSERT_FALSE(e.thrown) << e.code;
  ASSERT_TRUE(section);
  Ref<ZQPAR::Params> written;
  ASSERT_FALSE(Catch([&] { policy->PutSection(L"SW2U", section.get(), written.out()); }).thrown);
  Ref<ZQPAR::Params> again;
  ASSERT_FALSE(Catch([&] { policy->GetSection(L"SW2U", 0, again.out()); }).thrown);
  ASSERT_TRUE(again);
  Ref<ZQPAR::Value> content;
  // The presence of the value is enough here; the comparison value by value is made by the
  // RoundTrips tests below.
  EXPECT_TRUE(again->GetValueNoThrow(L"ZQPRSS_Val", content.out()));
  // The policy lists the section the product keeps.
  ZQSTD::TYWSTRARR names{nullptr, 0};
  ASSERT_FALSE(Catch([&] { policy->GetSectionsList(names); }).thrown);
  bool listed = false;
  // The items are plain wchar_t pointers, so one side is wrapped in a wstring to compare the text
  // and not the addresses. The |= keeps an earlier match when later names differ.
  for (unsigned long i = 0; i < names.count; ++i) listed |= std::wstring(names.items[i]) == L"SW2U";
  // The array belongs to the caller once the list is returned. It is freed after the loop, which
  // still reads its strings.
  ZQSTD_FreeArrayWSTR(&names);
  EXPECT_TRUE(listed);

  // Both synchronizers are let go before the root is released, so that the count checked below is
  // free of references held by this test.
  settings.reset();
  policy.reset();
  EXPECT_TRUE(root->StopIntegration());
  EXPECT_EQ(1, root->Release());
  // Deinit runs code of the module, so it has to come before Unload takes the module away.
  agent.Deinit();
  agent.Unload();
}

// The names of an agent array, which is freed.
std::vector<std::wstring> TakeNames(ZQSTD::TYWSTRARR& array) {
  // The strings are copied before the array that owns them is freed. An empty list, {nullptr, 0},
  // gives an empty vector, as both ends of the range are then null.
  std::vector<std::wstring> names(array.items, array.items + array.count);
  ZQSTD_FreeArrayWSTR(&array);
  return names;
}

// A raise is not caught here; it passes through to the test that asked for the names.
std::vector<std::wstring> SectionsOf(ZQCONN::SettingsSynchronizer* sync) {
  ZQSTD::TYWSTRARR array{nullptr, 0};
  sync->GetSectionsList(array);
  return TakeNames(array);
}

// The writes are given a copy so that the Params of the first read stay untouched by whatever the
// connector does with its input. The argument must not be null.
Ref<ZQPAR::Params> CloneOf(ZQPAR::Params* params) {
  Ref<ZQPAR::Params> copy;
  params->Clone(copy.out());
  return copy;
}

// Everything of a task the agent sees: its type, schedule and both Params.
std::wstring TaskText(const wchar_t* type, ZQSCH::Task* task, ZQPAR::Params* params, ZQPAR::Params* info) {
  std::wstring text = std::wstring(L"type=") + (type != nullptr ? type : L"(null)");
  // A missing task or schedule adds no text at all, so a task that loses its schedule in the round
  // trip gives a shorter text and the comparison fails.
  if (task != nullptr) {
    text += L"; delta=" + std::to_wstring(task->GetStartDelta()) + L"; once=" + std::to_wstring(task->GetRunOnce());
    if (ZQSCH::Schedule* schedule = task->GetSchedule()) {
      long seconds = 0, ms = 0, period = -1, day = 0, hour = 0, minute = 0, second = 0;
      schedule->GetFirstExecutionTime(&seconds, &ms);
      // The result is kept apart from the number, so a schedule without a period prints "none" and
      // cannot be mistaken for one whose period is 0.
      const bool hasPeriod = schedule->GetPeriod(&period);
      const long kind = schedule->GetType();
      // The time of day is asked for with these three kinds; the others print the zeros set above,
      // "at=0/0:0:0". Numbers are not padded: day 2 at 3:05:00 becomes "at=2/3:5:0".
      if (kind == ZQSCH::SCHEDULE_EVERYDAY || kind == ZQSCH::SCHEDULE_EVERYWEEK || kind == ZQSCH::SCHEDULE_EVERYMONTH)
        schedule->GetExecutionTime(&day, &hour, &minute, &second);
      text += L"; schedule=" + std::to_wstring(kind) + L"; first=" + std::to_wstring(seconds) + L"; period=" +
              (hasPeriod ? std::to_wstring(period) : std::wstring(L"none")) + L"; at=" + std::to_wstring(day) + L"/" +
              std::to_wstring(hour) + L":" + std::to_wstring(minute) + L":" + std::to_wstring(second) + L"; raise=" +
              std::to_wstring(schedule->GetRaiseIfSkipped());
    }
  }
  // Null Params print as "null" and empty ones as whatever ParamsText gives for them, so the two
  // can be told apart in a failure.
  text += L"; params={" + (params != nullptr ? ParamsText(params) : std::wstring(L"null")) + L"}";
  text += L"; info={" + (info != nullptr ? ParamsText(info) : std::wstring(L"null")) + L"}";
  return text;
}

// Owns all that one GetTask hands out: the type string is freed in the destructor, the task is
// deleted by its unique_ptr and the Params are released by their Refs. The declared destructor and
// the unique_ptr leave it neither copyable nor movable, so the string is freed once.
struct ReadTask {
  wchar_t* type = nullptr;
  std::unique_ptr<ZQSCH::Task> task;
  Ref<ZQPAR::Params> params;
  Ref<ZQPAR::Params> info;
  ~ReadTask() { ZQSTD_FreeWSTR(type); }
  std::wstring Text() const { return TaskText(type, task.get(), params.get(), info.get()); }
};

// GetTask wants a raw task pointer, which is put under the unique_ptr right after the call. If the
// call raises, that step is skipped and out.task stays empty.
void Read(ZQCONN::TaskSettingsSynchronizer* tasks, const wchar_t* id, ReadTask& out) {
  ZQSCH::Task* task = nullptr;
  tasks->GetTask(id, &out.type, &task, out.params.out(), out.info.out());
  out.task.reset(task);
}

// A session against the installation's product, integration started.
class RoundTrips : public ::testing::Test {
 protected:
  // A failed assertion here makes the framework skip the test body but still run TearDown, which
  // therefore has to cope with a half-built session.
  void SetUp() override {
    ASSERT_TRUE(product_.Written());
    ASSERT_TRUE(agent_.Load()) << "LoadLibraryW failed: " << agent_.LastError();
    root_ = agent_.CreateConnector();
    ASSERT_NE(nullptr, root_);
    ASSERT_FALSE(Catch([&] { root_->StartIntegration(&notifier_); }).thrown);
    ASSERT_TRUE(notifier_.WaitFor([](const auto& calls) { return !calls.empty(); }));
    // The product holds the fixed sections, the profiles with issues and
    // its tasks (an updater with local settings among them).
    velda::testbed::Control* framework = qvr::testbed::agent::LoadedSimulatedProductControl();
    ASSERT_NE(nullptr, framework);
    velda::testbed::ProductControl* product = framework->Product();
    product->AddTaskProfiles();
    {
      // The framework's root is bound while the record is built and stored, and the binding is
      // cleared again so that it does not last into the test.
      qvr::records::BindFramework(framework->Root());
      cLocalMobileSettings local;
      product->SetStoredSettings("Updater", "LocalMobileSettings", &local);
      qvr::records::BindFramework(nullptr);
    }
    // These three are marked as no tasks, which sets them apart from the profiles added in the
    // next loop.
    for (const wchar_t* name : {L"Ulvaris", L"ProcMon", L"TrafficMonitor"}) {
      velda::testbed::ProductProfile section;
      section.name = section.type = name;
      section.notATask = 1;
      product->SetProfile(section);
    }
    for (const wchar_t* name : {L"Firewall", L"NetWatch", L"EntAppControllerService"}) {
      velda::testbed::ProductProfile task;
      task.name = task.type = name;
      task.state = 0x300031;
      task.kind = 4;
      task.creationDate = 1700000000;
      product->SetProfile(task);
    }
  }
  void TearDown() override {
    // The root is null when SetUp stopped before it had a connector; there is then no integration
    // to stop and no reference to check.
    if (root_ == nullptr) return;
    EXPECT_TRUE(root_->StopIntegration());
    EXPECT_EQ(1, root_->Release());
    agent_.Deinit();
    agent_.Unload();
  }

  // Read, written back unchanged, read again: the two reads are equal.
  void ExpectSectionsRoundTrip(ZQCONN::SettingsSynchronizer* sync, const std::vector<std::wstring>& sections) {
    // A raise or a missing section ends the helper at that section, with the remaining ones
    // untried. A mere difference in values is reported and the loop goes on.
    for (const std::wstring& name : sections) {
      Ref<ZQPAR::Params> first;
      auto e = Catch([&] { sync->GetSection(name.c_str(), 0, first.out()); });
      ASSERT_FALSE(e.thrown) << "read " << std::string(name.begin(), name.end()) << ": " << e.code;
      ASSERT_TRUE(first) << std::string(name.begin(), name.end());
      // The text is taken before the write, so the later comparison is with what was read and not
      // with an object the write has seen.
      const std::wstring before = ParamsText(first.get());
      Ref<ZQPAR::Params> left;
      e = Catch([&] { sync->PutSection(name.c_str(), CloneOf(first.get()).get(), left.out()); });
      ASSERT_FALSE(e.thrown) << "write " << std::string(name.begin(), name.end()) << ": " << e.code;
      Ref<ZQPAR::Params> second;
      e = Catch([&] { sync->GetSection(name.c_str(), 0, second.out()); });
      ASSERT_FALSE(e.thrown) << "read again " << std::string(name.begin(), name.end()) << ": " << e.code;
      ASSERT_TRUE(second);
      EXPECT_EQ(before, ParamsText(second.get())) << std::string(name.begin(), name.end());
      // Counts the sections that got through both reads and the write, whether or not their texts
      // matched.
      ++checked_;
    }
  }

  // Members are destroyed in reverse order, so the notifier goes before the agent and the
  // installation goes last.
  ProductInstallation product_{L""};
  SimulatedAgent agent_;
  ZQCONN::Connector* root_ = nullptr;
  RecordingNotifier notifier_;
  int checked_ = 0;
};

TEST_F(RoundTrips, EveryProductSettingsSectionComesBackAsItWasRead) {
  Ref<ZQCONN::SettingsSynchronizer> settings;
  root_->GetProductSettingsSynchronizer(settings.out());
  ASSERT_TRUE(settings);
  std::vector<std::wstring> sections = SectionsOf(settings.get());
  // The profiles with issues the product was given in SetUp.
  for (const wchar_t* name : {L"Firewall", L"NetWatch", L"EntAppControllerService"}) sections.push_back(name);
  // The product lists five sections itself, and the three names added above make eight.
  EXPECT_EQ(8u, sections.size());
  ExpectSectionsRoundTrip(settings.get(), sections);
  // Shows that the helper reached the end of the list. Each test gets a new fixture, so the count
  // started from 0.
  EXPECT_EQ(8, checked_);
}

TEST_F(RoundTrips, EveryPolicySectionComesBackAsItWasRead) {
  Ref<ZQCONN::SettingsSynchronizer> policy;
  root_->GetPolicySettingsSynchronizer(policy.out());
  ASSERT_TRUE(policy);
  const std::vector<std::wstring> sections = SectionsOf(policy.get());
  // The whole vector is compared, so an extra name, a missing one or another order fails too.
  EXPECT_EQ((std::vector<std::wstring>{L"Ulvaris", L"EntAppControl", L"SW2U"}), sections);
  ExpectSectionsRoundTrip(policy.get(), sections);
  // And again: the second write is of what the first one left.
  ExpectSectionsRoundTrip(policy.get(), sections);
}

TEST_F(RoundTrips, EveryTaskComesBackAsItWasRead) {
  Ref<ZQCONN::TaskSettingsSynchronizer2> tasks;
  root_->GetTaskSettingsSynchronizer(tasks.out());
  ASSERT_TRUE(tasks);
  ZQSTD::TYWSTRARR array{nullptr, 0};
  const auto listed = Catch([&] { tasks->GetTasksList(array); });
  ASSERT_FALSE(listed.thrown) << listed.code << " " << listed.message;
  const std::vector<std::wstring> ids = TakeNames(array);
  // Without this an empty list would let the loop below run zero times and the test pass with
  // nothing checked.
  ASSERT_FALSE(ids.empty());
  for (const std::wstring& id : ids) {
    const std::string label(id.begin(), id.end());
    ReadTask first;
    auto e = Catch([&] { Read(tasks.get(), id.c_str(), first); });
    ASSERT_FALSE(e.thrown) << "read " << label << ": " << e.code;
    const std::wstring before = first.Text();
    Ref<ZQPAR::Params> leftParams, leftInfo;
    e = Catch([&] {
      // The task is lent as a raw pointer and stays owned by first. The two copies are temporaries
      // that live until the end of this statement, and so for the whole call.
      tasks->PutTask(id.c_str(), first.type, first.task.get(), CloneOf(first.params.get()).get(),
                     CloneOf(first.info.get()).get(), leftParams.out(), leftInfo.out());
    });
    ASSERT_FALSE(e.thrown) << "write " << label << ": " << e.code;
    ReadTask second;
    e = Catch([&] { Read(tasks.get(), id.c_str(), second); });
    ASSERT_FALSE(e.thrown) << "read again " << label << ": " << e.code;
    EXPECT_EQ(before, second.Text()) << label;
  }
}

}  // namespace

// The hub's and the tasks synchronizer's operations through a started
// product link against the simulated product: application and protection
// state, the product's start and stop, task status and completion, task
// actions, new task ids; and every one of them without a link.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "connector/entry/app_synchronizer.h"
#include "connector/entry/task_settings_synchronizer.h"
#include "connector/entry/tasks_synchronizer.h"
#include "tests/connector/product_link/message_link_fixture.h"

namespace qvr::test {
namespace {

// Runs three synchronizer objects against a simulated product, with a test choosing which part of
// the chain is broken. SetUp attaches the task manager and points the objects at the fixture's
// link_; a test then breaks the chain with Link(nullptr), DetachTaskManager() or product_->Kill().
// Out-values are mostly preset to -5, which tells a value that was written from one left alone.
// control_ counts calls and injects failures, while product_ holds the profiles the answers are
// derived from.
class HubOperations : public MessageLinkTest {
 public:
  void SetUp() override {
    MessageLinkTest::SetUp();
    AttachTaskManager();
    Link(link_.get());
  }
  void TearDown() override {
    // A count of 0 shows that no operation in the test kept a reference. This comes before the
    // base TearDown because the objects still hold the pointer taken from link_.
    EXPECT_EQ(0, hub_->Release());
    EXPECT_EQ(0, tasks_->Release());
    EXPECT_EQ(0, taskSettings_->Release());
    MessageLinkTest::TearDown();
  }
  // Null puts the three objects back to having no product link, while link_ itself lives on and
  // can still be inspected.
  void Link(CProductConnector* link) {
    hub_->m_pConnector = link;
    tasks_->m_pConnector = link;
    taskSettings_->m_pConnector = link;
  }
  void AddTask(const wchar_t* name, const wchar_t* type, uint32_t state, uint32_t lastError = 0) {
    velda::testbed::ProductProfile task;
    task.name = name;
    task.type = type;
    task.state = state;
    task.lastError = lastError;
    product_->SetProfile(task);
  }

  // Held by raw pointer because these types cannot be destroyed from outside; TearDown gives up
  // the single reference each starts with.
  CAppSynchronizerImpl* hub_ = new CAppSynchronizerImpl();
  CTasksSynchronizerImpl* tasks_ = new CTasksSynchronizerImpl();
  CTaskSettingsSynchronizerImpl* taskSettings_ = new CTaskSettingsSynchronizerImpl();
};

TEST_F(HubOperations, EveryOperationWithoutALinkRaisesNotInitializedAndLeavesItsOutValues) {
  Link(nullptr);
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"GetApplicationState",
       [&] {
         int state = -5;
         auto e = Catch([&] { hub_->GetApplicationState(state, nullptr, nullptr); });
         EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, e.code);
         EXPECT_EQ(-5, state);
       }},
      {"GetRtpState",
       [&] {
         int state = -5, error = -5;
         EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { hub_->GetRtpState(state, error); }).code);
         EXPECT_EQ(-5, state);
         EXPECT_EQ(-5, error);
       }},
      {"SendAppAction",
       [&] { EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { hub_->SendAppAction(2, nullptr); }).code); }},
      {"GetAppStatistics",
       [&] {
         ZQPAR::Params* out = nullptr;
         EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { hub_->GetAppStatistics(nullptr, &out); }).code);
         EXPECT_EQ(nullptr, out);
       }},
      {"GetApplicationProperties",
       [&] {
         ZQPAR::Params* out = nullptr;
         EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { hub_->GetApplicationProperties(&out); }).code);
         EXPECT_EQ(nullptr, out);
       }},
      {"GetTaskStatus",
       [&] {
         int state = -5;
         EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED,
                   Catch([&] { tasks_->GetTaskStatus(L"Protection", state, nullptr, nullptr); }).code);
         EXPECT_EQ(-5, state);
       }},
      {"GetTaskCompletion",
       [&] {
         int percent = -5;
         EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { tasks_->GetTaskCompletion(L"Scan", percent, nullptr); }).code);
         EXPECT_EQ(-5, percent);
       }},
      {"SendTaskAction",
       [&] { EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { tasks_->SendTaskAction(L"Scan", 2); }).code); }},
      {"GetNewTaskId",
       [&] {
         // A refused call must not use up a number, so the counter has to read 5 again afterwards.
         link_->TaskUnique = 5;
         EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { taskSettings_->GetNewTaskId(L"ods"); }).code);
         EXPECT_EQ(5u, link_->TaskUnique);
       }},
  };
  // Drops what the setup recorded, so the zero counts below speak for the nine operations alone.
  control_->ClearCalls();
  control_->ClearTraceLines();
  for (const auto& op : operations) {
    SCOPED_TRACE(op.first);
    op.second();
  }
  // No trace line and no task manager call: the missing link is noticed before any work starts.
  EXPECT_TRUE(ConnectorLines().empty());
  EXPECT_EQ(0u, control_->CallCount("tm.2"));
  EXPECT_EQ(0u, control_->CallCount("tm.4"));
}

TEST_F(HubOperations, TheApplicationRunsWhileTheTaskManagerLives) {
  int state = -5;
  hub_->GetApplicationState(state, nullptr, nullptr);
  EXPECT_EQ(1, state);
  product_->Kill();
  hub_->GetApplicationState(state, nullptr, nullptr);
  EXPECT_EQ(0, state);
  DetachTaskManager();
  // Reset, since the 0 left by the call before would pass the check without being written again.
  state = -5;
  hub_->GetApplicationState(state, nullptr, nullptr);
  EXPECT_EQ(0, state);
}

TEST_F(HubOperations, TheProtectionStateComesFromTheProtectionProfileAndTheErrorIsAlwaysMinusOne) {
  // Each row pairs a profile's state word with the protection state it must give: 0x300031 gives
  // 4, 0xA0 gives 1. The last word falls to 0, the same answer as an unreadable profile.
  const std::pair<uint32_t, int> kStates[] = {{0x300031, 4}, {0x300021, 3}, {0x100062, 2}, {0xA0, 1}, {0x12345, 0}};
  for (const auto& c : kStates) {
    product_->SetProfileState(L"Protection", c.first, 0);
    int state = -5, error = -5;
    hub_->GetRtpState(state, error);
    EXPECT_EQ(c.second, state) << std::hex << c.first;
    EXPECT_EQ(-1, error);
  }
  // Unreadable: the word 0.
  product_->RemoveProfile(L"Protection");
  int state = -5, error = -5;
  hub_->GetRtpState(state, error);
  EXPECT_EQ(0, state);
  EXPECT_EQ(-1, error);
  DetachTaskManager();
  state = error = -5;
  hub_->GetRtpState(state, error);
  EXPECT_EQ(0, state);
  EXPECT_EQ(-1, error);
}

TEST_F(HubOperations, StopReturnsOnceTheDisconnectEventIsSetAndStartRunsTheProduct) {
  ASSERT_NE(nullptr, link_->DisconnectEvent());
  // Set before the stop is sent, because the test has no second thread that could set it while
  // SendAppAction waits.
  ASSERT_TRUE(::SetEvent(link_->DisconnectEvent()));
  EXPECT_FALSE(Catch([&] { hub_->SendAppAction(2, nullptr); }).thrown);
  EXPECT_EQ(1u, product_->StopRequests());

  EXPECT_FALSE(Catch([&] { hub_->SendAppAction(0, nullptr); }).thrown);
  const auto runs = control_->ProgramRuns();
  // Nothing clears the runs between the stop and the start, so the count of 2 covers the whole
  // test.
  ASSERT_EQ(2u, runs.size());
  EXPECT_EQ("-s", runs[0].arguments);
  // Still 1, from the stop above: action 0 sends no stop request.
  EXPECT_EQ(1u, product_->StopRequests());
}

TEST_F(HubOperations, AFailedStartIsTracedAndRaisesNotInitialized) {
  control_->Fail("api.8", velda::kErrAccessDenied);
  // Cleared so that an earlier line cannot satisfy the search below.
  control_->ClearTraceLines();
  // The caller gets the general 1185, not the access-denied code that was injected.
  EXPECT_EQ(ZQSTDERR_NOT_INITIALIZED, Catch([&] { hub_->SendAppAction(0, nullptr); }).code);
  bool traced = false;
  for (const std::string& line : ConnectorLines())
    traced |= line == "300 CON\t[CAppSynchronizerImpl::SendAppAction] error.";
  EXPECT_TRUE(traced);
}

TEST_F(HubOperations, AnUnknownTaskIsNotFoundWhileTheProductLivesAndUnavailableOtherwise) {
  int state = -5;
  EXPECT_EQ(ZQSTDERR_OBJECT_NOT_FOUND,
            Catch([&] { tasks_->GetTaskStatus(L"NoSuchTask", state, nullptr, nullptr); }).code);
  EXPECT_EQ(-5, state);
  product_->Kill();
  EXPECT_EQ(ZQSTDERR_PRODUCT_UNAVAILABLE,
            Catch([&] { tasks_->GetTaskStatus(L"NoSuchTask", state, nullptr, nullptr); }).code);
  // Revived so that the detached task manager is the only cause left for the last error.
  product_->Revive();
  DetachTaskManager();
  EXPECT_EQ(ZQSTDERR_PRODUCT_UNAVAILABLE,
            Catch([&] { tasks_->GetTaskStatus(L"Protection", state, nullptr, nullptr); }).code);
  EXPECT_EQ(-5, state);
}

TEST_F(HubOperations, TaskStatusMapsTheProfileStateAndTheHiddenModifyStateReportsOne) {
  AddTask(L"Scan_Objects$ty000001", L"ods", 0xA0);
  AddTask(L"ModifyInstallation$ty000002", L"modifyinst", 0x94);
  AddTask(L"Updater$ty000003", L"updater", 0x94);
  // The two tasks in state 0x94 differ in their answer, 1 and 4, so the exception hangs on the
  // task and not on the state word. 0xA0 gives 4 here but 1 as a protection state: the two
  // mappings are separate.
  const std::pair<const wchar_t*, int> kTasks[] = {
      {L"Scan_Objects$ty000001", 4}, {L"ModifyInstallation$ty000002", 1}, {L"Updater$ty000003", 4}};
  for (const auto& c : kTasks) {
    int state = -5;
    tasks_->GetTaskStatus(c.first, state, nullptr, nullptr);
    EXPECT_EQ(c.second, state) << c.first;
  }
}

TEST_F(HubOperations, TaskCompletionIsThePercentOfARunningTaskAndMinusOneOtherwise) {
  // Filled by hand because AddTask sets neither the statistics id nor the percent.
  velda::testbed::ProductProfile scan;
  scan.name = L"Scan_Objects$ty000001";
  scan.type = L"ods";
  scan.state = 0x300031;
  scan.statisticsSerId = 0x160200;  // cTaskStatistics
  scan.percent = 40;
  product_->SetProfile(scan);
  int percent = -5;
  tasks_->GetTaskCompletion(L"Scan_Objects$ty000001", percent, nullptr);
  EXPECT_EQ(40, percent);
  percent = -5;
  // An unknown task answers -1 here, where GetTaskStatus raises an error for it.
  tasks_->GetTaskCompletion(L"NoSuchTask", percent, nullptr);
  EXPECT_EQ(-1, percent);
}

TEST_F(HubOperations, TaskActionsAndNewIdsPassThroughTheSynchronizers) {
  control_->ClearCalls();
  tasks_->SendTaskAction(L"Protection", 1);
  EXPECT_EQ(1u, control_->CallCount("tm.4"));
  DetachTaskManager();
  // Without a task manager an action has its own error, not the product-unavailable one that
  // GetTaskStatus raises.
  EXPECT_EQ(ZQSTDERR_NO_TASK_MANAGER, Catch([&] { tasks_->SendTaskAction(L"Protection", 1); }).code);

  // The counter is raised before it is used: 41 becomes 42, written with six digits as "000042"
  // after the name that belongs to the type. The task manager is still detached, so a new id needs
  // the link but not the task manager.
  link_->TaskUnique = 41;
  wchar_t* id = taskSettings_->GetNewTaskId(L"updater");
  ASSERT_NE(nullptr, id);
  EXPECT_STREQ(L"Updater$ty000042", id);
  // The returned string belongs to the caller.
  ZQSTD_FreeWSTR(id);
  EXPECT_EQ(ZQSTDERR_INVALID_ARGUMENT, Catch([&] { taskSettings_->GetNewTaskId(L"nothing"); }).code);
}

}  // namespace
}  // namespace qvr::test
